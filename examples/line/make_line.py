#!/usr/bin/env python3
"""Writes a simulated production line's scenario.json: the maker's hubs
(0x2109:0x0817, four ports each) on SuperSpeed root hubs, a flash drive on
every port. The default is the example line of machine/scenario.json;
--drives N --plain gives N drives that all pass (the benchmark's lines).

Usage: make_line.py OUT.json [--drives N] [--plain]
"""
import argparse
import json
import random

KIND_A = None  # the drive's built-in flash ID: EC D7 14 76 54 00
KIND_B = "ADDE14A7424A" + "00" * 58
PAGES_PER_BLOCK = 64
BLOCKS = 1024
HUB_PORTS = 4
HUBS_PER_ROOT = 4

# The example's drives that differ: number -> (flash, bad blocks per chip, line keys).
EXAMPLE = {
    2: ("A", 60, None),
    7: ("B", 90, None),
    11: ("A", 45, None),
    5: ("A", 3, {"wait": True, "faults": [
        {"fault": "check_condition", "command": "block_status", "count": 100000}]}),
    13: ("B", 4, {"wait": True, "unplug_after_ms": 400}),
}


def block_node(n):
    # sdb, sdc, ... sdz, sdaa, sdab, ... as Linux names them.
    index = n + 1
    name = ""
    while True:
        name = chr(ord("a") + index % 26) + name
        index = index // 26 - 1
        if index < 0:
            return "sd" + name


def drive(n, port, kind, bad, line):
    rng = random.Random(1000 + n)
    factory = {}
    for ch in (0, 1):
        for block in rng.sample(range(80, BLOCKS), bad):
            factory["0x%X" % (block * PAGES_PER_BLOCK | ch << 24)] = rng.choice(
                ["first", "last", "both"])
    nand = {"geometry": {"ce_count": 1, "ch_count": 2, "blocks_per_chip": BLOCKS},
            "factory_bad": factory, "system_blocks": ["0x40"]}
    if kind == "B":
        nand["flash_ids"] = {"0x00": KIND_B}
    return {"port": port, "model": "flash_drive", "vendor_id": "0x1209", "product_id": "0x0001",
            "bcd_usb": "0x0300", "speed": "super", "manufacturer": "QRT", "product": "Flash Disk",
            "serial": "LINE%08d" % (n + 1),
            "interfaces": [{"class": "0x08", "subclass": "0x06", "protocol": "0x50",
                            "driver": "usb-storage"}],
            "scsi": {"generic_node": "sg%d" % n, "block_node": block_node(n), "host": n,
                     "vendor": "QRT", "product": "Flash Disk", "revision": "1.00"},
            "settings": {"nand": nand},
            "line": line or {"wait": True}}


def hub(port, devices):
    return {"port": port, "model": "hub", "vendor_id": "0x2109", "product_id": "0x0817",
            "bcd_usb": "0x0310", "device_class": "0x09", "speed": "super", "manufacturer": "QRT",
            "product": "USB Hub", "ports": HUB_PORTS,
            "interfaces": [{"class": "0x09", "subclass": "0x00", "protocol": "0x00",
                            "driver": "hub"}],
            "devices": devices}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--drives", type=int, default=16)
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()
    roots = [{"bus": 1, "bcd_usb": "0x0200", "ports": 4, "devices": []}]
    hubs = []
    for n in range(args.drives):
        if n % HUB_PORTS == 0:
            if len(hubs) == HUBS_PER_ROOT:
                roots.append({"bus": len(roots) + 1, "bcd_usb": "0x0300", "ports": 4,
                              "devices": hubs})
                hubs = []
            hubs.append(hub(len(hubs) + 1, []))
        if args.plain:
            kind, bad, line = "A", 3, None
        else:
            kind, bad, line = EXAMPLE.get(n, ("A" if n % 3 else "B", 3 + n % 5, None))
        hubs[-1]["devices"].append(drive(n, n % HUB_PORTS + 1, kind, bad, line))
    if hubs:
        roots.append({"bus": len(roots) + 1, "bcd_usb": "0x0300", "ports": 4, "devices": hubs})
    scenario = {"format": 1,
                "host_controllers": [{"pci_slot": "0000:00:14.0", "root_hubs": roots}]}
    with open(args.out, "w") as out:
        json.dump(scenario, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
