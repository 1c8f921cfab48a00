// Captions from the language file.

#include "app/ini_file.h"
#include "app/kestrel_dlg.h"
#include "app/kestrel_ids.h"
#include "app/kestrel_texts.h"
#include "platform/trace/trace.h"

namespace app {

// Any language other than ENG, including the empty one from a missing file or key, replaces the
// three captions from keys StaticText0 to StaticText2 of the section named after it. A caption
// whose key is missing is blanked, while the two buttons fall back to their English texts.
void CKestrelDlg::LoadLanguage(const CIniFile& ini) {
  m_strLanguage = ini.GetString(kIniSectionSetting, kIniKeyLanguage, L"");
  if (m_strLanguage == kLanguageEnglish)
    return;  // the template's own texts are English

  constexpr int kCaptionLabels[] = {IDC_CUR_VERSION_CAPTION, IDC_NEW_VERSION_CAPTION,
                                    IDC_FW_PATH_CAPTION};
  for (int n = 0; n < 3; ++n) {
    window_.set_item_text(
        kCaptionLabels[n],
        ini.GetString(m_strLanguage, platform::trace::format(kIniKeyStaticTextFormat, n), L""));
  }
  window_.set_item_text(IDC_UPDATE_NOW,
                        ini.GetString(m_strLanguage, kIniKeyUpdateNow, kTextUpdateNow));
  window_.set_item_text(IDC_REFRESH, ini.GetString(m_strLanguage, kIniKeyRefresh, kTextRefresh));
}

}  // namespace app
