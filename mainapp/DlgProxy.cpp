/*
 * Builds the PROXY settings page, fills its controls from the setup object when the page is
 * created, and writes them back on save. The checkbox handlers and EnableControls keep each field
 * enabled only while the boxes it depends on are checked. SaveData checks the fields only when the
 * proxy box is on, and it stores nothing until every check has passed.
 */
#include "DlgProxy.h"

#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "platform/codepage.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/window_seams.h"

using plat::gui::ControlKind;

const plat::gui::DialogTemplate& DlgProxy::Template() {
    // The function-local static is built on the first call, and every later call returns that same
    // template to the base page.
    static const plat::gui::DialogTemplate t = SettingPageTemplate(
        IDD, {
                 {-1, ControlKind::GroupBox, "", 5, 5, 210, 88, 0},
                 {IDC_USE_PROXY, ControlKind::CheckBox, "PROXY使用(IP指定)", 13, 15, 120, 12, 0},
                 {-1, ControlKind::Label, "IPアドレス ：", 22, 36, 52, 10, 0},
                 {IDC_ADDRESS, ControlKind::Edit, "", 78, 34, 128, 13, 0},
                 {-1, ControlKind::Label, "PORT番号　：", 22, 55, 52, 10, 0},
                 {IDC_PORT, ControlKind::Edit, "", 78, 53, 40, 13, plat::gui::kNumber},
                 {-1, ControlKind::Label, "PROXY除外　：", 22, 74, 54, 10, 0},
                 {IDC_BYPASS, ControlKind::Edit, "", 78, 72, 128, 13, 0},
                 {-1, ControlKind::GroupBox, "", 5, 100, 210, 70, 0},
                 {IDC_USE_PASSWORD, ControlKind::CheckBox, "PROXYパスワード指定", 13, 110, 120, 12, 0},
                 {-1, ControlKind::Label, "USER ：", 22, 131, 52, 10, 0},
                 {IDC_USER, ControlKind::Edit, "", 78, 129, 100, 13, 0},
                 {-1, ControlKind::Label, "PASSWORD ：", 22, 150, 52, 10, 0},
                 {IDC_PASSWORD, ControlKind::Edit, "", 78, 148, 100, 13, plat::gui::kPassword},
             });
    return t;
}

DlgProxy::DlgProxy() : DlgBPropertyPage(Template()) {
    Bind(IDC_USE_PROXY, plat::gui::BN_CLICKED, [this] {
        if (IsDlgButtonChecked(IDC_USE_PROXY)) plat::gui::AppHelp(0x20000 + IDD);
        EnableControls();
        OnChanged();
    });
    Bind(IDC_USE_PASSWORD, plat::gui::BN_CLICKED, [this] {
        EnableControls();
        OnChanged();
    });
    // Typing in any of the five edits marks the page modified so that SaveData does its work. The
    // two checkboxes do the same through OnChanged in their handlers.
    for (int id : {IDC_ADDRESS, IDC_PORT, IDC_BYPASS, IDC_USER, IDC_PASSWORD}) BindChanged(id, plat::gui::EN_CHANGE);
}

void DlgProxy::EnableControls() {
    const bool proxy = IsDlgButtonChecked(IDC_USE_PROXY);
    for (int id : {IDC_ADDRESS, IDC_PORT, IDC_BYPASS, IDC_USE_PASSWORD}) EnableDlgItem(id, proxy);
    // The user name and password fields need both boxes checked. With the proxy box off they stay
    // disabled even when the password box is still checked.
    const bool password = proxy && IsDlgButtonChecked(IDC_USE_PASSWORD);
    EnableDlgItem(IDC_USER, password);
    EnableDlgItem(IDC_PASSWORD, password);
}

BOOL DlgProxy::CreatePage(plat::gui::Window* parent) {
    m_nIDD = IDD;
    // m_nIDD must be set before the base creation runs. The controls are filled only when creation
    // succeeded and a setup object is attached.
    const BOOL created = DlgBPropertyPage::CreatePage(parent);
    if (created && m_pSetup) {
        Loading loading(this);
        CheckDlgButton(IDC_USE_PROXY, m_pSetup->GetUseProxy() != FALSE);
        SetEdit(IDC_ADDRESS, m_pSetup->GetProxyIP(), 256);
        SetEdit(IDC_PORT, m_pSetup->GetProxyPort(), 5);
        SetEdit(IDC_BYPASS, m_pSetup->GetProxyBypass(), 512);
        CheckDlgButton(IDC_USE_PASSWORD, m_pSetup->GetProxyCheckPassword() != FALSE);
        SetEdit(IDC_USER, m_pSetup->GetProxyUser(), 64);
        SetEdit(IDC_PASSWORD, m_pSetup->GetProxyPassword(), 64);
        // This runs after both checkboxes are set, so the enabled states match the loaded values.
        EnableControls();
    }
    return created;
}

BOOL DlgProxy::SaveData() {
    if (!m_pSetup || !m_bModified || !IsCreated()) return TRUE;
    // Turning the proxy off stores only that flag, and the stored address, port, bypass list and
    // credentials keep their earlier values.
    if (!IsDlgButtonChecked(IDC_USE_PROXY)) {
        m_pSetup->SetUseProxy(FALSE);
        return TRUE;
    }
    const std::string address = plat::TrimSpace(GetEditText(IDC_ADDRESS));
    if (address.empty()) {
        plat::AppMessageBox("IPアドレスが空白です。");
        return FALSE;
    }
    const bool password = IsDlgButtonChecked(IDC_USE_PASSWORD);
    std::string user, secret;
    if (password) {
        user = plat::TrimSpace(GetEditText(IDC_USER));
        secret = plat::TrimSpace(GetEditText(IDC_PASSWORD));
        // The katakana check runs before the empty check, so a field that fails both shows the
        // katakana message.
        if (EncodingString::HasHankakuKana(user) || EncodingString::HasHankakuKana(secret)) {
            plat::AppMessageBox("半角カナが使用されています。");
            return FALSE;
        }
        if (user.empty() || secret.empty()) {
            plat::AppMessageBox("ユーザー名とパスワードを入力してください。");
            return FALSE;
        }
    }
    m_pSetup->SetUseProxy(TRUE);
    m_pSetup->SetProxyIP(address);
    // Only the address and the credentials are trimmed; the port and bypass text are stored as
    // typed.
    m_pSetup->SetProxyPort(GetEditText(IDC_PORT));
    m_pSetup->SetProxyBypass(GetEditText(IDC_BYPASS));
    m_pSetup->SetProxyCheckPassword(password ? TRUE : FALSE);
    // With the password box off, the stored user name and password are left unchanged.
    if (password) {
        m_pSetup->SetProxyUser(user);
        m_pSetup->SetProxyPassword(secret);
    }
    return TRUE;
}
