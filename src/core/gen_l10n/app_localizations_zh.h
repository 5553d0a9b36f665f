// Simplified Chinese texts.
#pragma once

#include "gen_l10n/app_localizations.h"

// Supplies the Simplified Chinese text for the same getters as the English class. Like it, this
// class takes the base constructors and returns compile-time QStringLiterals, so the two classes
// differ only in their text and in localeName.
class AppLocalizationsZh final : public AppLocalizations {
  Q_OBJECT

 public:
  using AppLocalizations::AppLocalizations;

  // Returns "zh", which equals languageCode() of the picker's "zh-cn" tag. It is only the language
  // part, with no country, matching the part the picker stores as the chosen language.
  QString localeName() const override { return QStringLiteral("zh"); }

  // Start-up and no-network screens
  QString loading() const override { return QStringLiteral("加载中..."); }
  QString signedOut() const override { return QStringLiteral("已登出"); }
  QString checkYourNetwork() const override { return QStringLiteral("检查您的网络！"); }
  QString close() const override { return QStringLiteral("关闭"); }
  QString retry() const override { return QStringLiteral("重试"); }
  // As in English, the text is split over two adjacent literals that the compiler joins. Here the
  // space ends the first piece, so in the joined text it sits before the program name.
  QString keyStoreUnreadable() const override {
    return QStringLiteral(
        "密钥环未向 Pellora 提供您的 API 密钥。您仍处于登录状态：请解锁或启动密钥环，然后重新打开 "
        "Pellora。");
  }
  // Home screen
  QString selectCountry() const override { return QStringLiteral("选择国家"); }
  // The word here means server rather than a literal match for the English "NODE".
  // noticeConnectedBody uses the same word, so the two texts stay consistent.
  QString node() const override { return QStringLiteral("服务器"); }
  QString costPerGb() const override { return QStringLiteral("每 GB 的成本"); }
  QString selectCountryFirst() const override { return QStringLiteral("请先选择一个国家"); }
  QString disconnectWarning() const override { return QStringLiteral("您将与 VPN 断开连接"); }
  QString appCloseYES() const override { return QStringLiteral("是的，关闭应用程序"); }
  QString appCloseNO() const override { return QStringLiteral("不，保持连接"); }
  QString disconnectAction() const override { return QStringLiteral("断开连接"); }
  QString cancelAction() const override { return QStringLiteral("取消连接"); }
  // Country and node lists
  QString advancedMode() const override { return QStringLiteral("高级模式"); }
  QString specificServer() const override { return QStringLiteral("您将连接到一个特定的服务器"); }
  QString randLowPriceServer() const override {
    return QStringLiteral("您将连接到一个随机的低价服务器");
  }
  QString autoConnect() const override { return QStringLiteral("自动连接"); }
  QString randomCountry() const override { return QStringLiteral("随机国家"); }
  QString connect() const override { return QStringLiteral("连接"); }
  QString choose() const override { return QStringLiteral("选择"); }
  QString cost() const override { return QStringLiteral("成本"); }
  QString price() const override { return QStringLiteral("价格"); }
  QString searchCountry() const override { return QStringLiteral("搜索国家"); }
  QString noCountryFound() const override { return QStringLiteral("未找到国家"); }
  // Error dialog
  QString errorServer() const override { return QStringLiteral("请重试，\n选择另一个国家"); }
  QString lowBalance() const override { return QStringLiteral("余额低\n请充值"); }
  QString errorNetwork() const override { return QStringLiteral("网络/服务器问题\n请重试"); }
  // Login screen and API-key form
  QString grabKeyHeading() const override {
    return QStringLiteral("请从Atrium Portal获取您的密钥");
  }
  QString openPortal() const override { return QStringLiteral("打开门户"); }
  // Ends in an ASCII colon and a space, where the English text has a bare colon.
  QString instructions() const override { return QStringLiteral("说明: "); }
  QString openCorvanePortal() const override { return QStringLiteral("打开Corvane门户"); }
  QString signInWithGoogle() const override { return QStringLiteral("1. 使用谷歌账号登录"); }
  QString copyApiKey() const override { return QStringLiteral("2. 转到设置页面 --> 复制API密钥"); }
  // The leading spaces of authenticate, paste, videoGuide and signIn match the English texts.
  QString authenticate() const override { return QStringLiteral(" 认证"); }
  QString paste() const override { return QStringLiteral(" 粘贴"); }
  QString videoGuide() const override { return QStringLiteral(" 视频指南"); }
  QString enterApiKey() const override { return QStringLiteral("请输入API密钥"); }
  QString signIn() const override { return QStringLiteral(" 登录"); }
  QString pleaseWait() const override { return QStringLiteral("请稍候..."); }
  QString loginFailed() const override { return QStringLiteral("登录失败，请重试"); }
  QString unableToOpenLink() const override { return QStringLiteral("无法打开链接"); }
  // Onboarding screen
  QString noHiddenLogs() const override { return QStringLiteral("无隐藏日志"); }
  QString affordable() const override { return QStringLiteral("价格实惠"); }
  QString decentralized() const override { return QStringLiteral("去中心化"); }
  QString runsOnKoru() const override { return QStringLiteral("运行于KORU网络"); }
  // The currency sign and the "\n" are placed as in English, so the two lines split at the same
  // point.
  QString koruRequired() const override { return QStringLiteral("需要拥有KORU Ø\n才能使用本服务"); }
  QString continueButton() const override { return QStringLiteral("继续"); }
  // Terms of service
  QString termsOfService() const override { return QStringLiteral("服务条款"); }
  QString slowLoading() const override { return QStringLiteral("应该不需要这么长时间！"); }
  // Settings
  QString settings() const override { return QStringLiteral("设置"); }
  QString changeAppLanguage() const override { return QStringLiteral("更改软件语言"); }
  QString appVersion() const override { return QStringLiteral("应用版本"); }
  // Keeps the trailing space of the English text, so text placed after it stays apart from the
  // last character.
  QString joinUsOn() const override { return QStringLiteral("加入我们在 "); }
  QString logout() const override { return QStringLiteral("登出"); }
  QString designedBy() const override { return QStringLiteral("由Corvane团队设计"); }
  // Leak protection
  QString blockOutsideVpn() const override { return QStringLiteral("阻止VPN外的流量"); }
  QString allowLocalNetwork() const override { return QStringLiteral("允许本地网络"); }
  QString trafficBlocked() const override { return QStringLiteral("VPN外的流量已被阻止"); }
  QString unblock() const override { return QStringLiteral("解除阻止"); }
  // A full-width comma stands where the English text has a semicolon, between the failure and its
  // reason.
  QString protectionRefused() const override { return QStringLiteral("无法阻止流量，未连接"); }
  // Logout confirmation
  QString aboutToLogout() const override { return QStringLiteral("您即将登出！"); }
  QString areYouSure() const override { return QStringLiteral("您确定吗？"); }
  QString noCancel() const override { return QStringLiteral("不，取消"); }
  QString yesLogout() const override { return QStringLiteral("是的，登出"); }
  // Language picker
  QString applyLanguage() const override { return QStringLiteral("设定语言"); }
  // Desktop: notifications, the tray and its settings switch
  QString noticeConnected() const override { return QStringLiteral("VPN 已连接"); }
  // Keeps %1 before %2, the order in which QString::arg fills them, with a full-width comma
  // between. With arg("A").arg("B") it reads "A，服务器 B".
  QString noticeConnectedBody() const override { return QStringLiteral("%1，服务器 %2"); }
  QString noticeDisconnected() const override { return QStringLiteral("VPN 已断开"); }
  QString noticeDisconnectedBody() const override {
    return QStringLiteral("您的流量不再经过 VPN。");
  }
  QString noticeLost() const override { return QStringLiteral("VPN 连接已中断"); }
  QString noticeLostBody() const override {
    return QStringLiteral("隧道在未断开连接的情况下关闭了。");
  }
  QString noticeLowBalance() const override { return QStringLiteral("您的余额不足"); }
  // A full-width colon comes before the one placeholder, %1; the currency sign follows it, as in
  // English.
  QString noticeLowBalanceBody() const override { return QStringLiteral("余额：%1 Ø"); }
  QString desktopNotifications() const override { return QStringLiteral("桌面通知"); }
  // Like every getter here, the three status words ignore any state and return the same text on
  // each call.
  QString statusDisconnected() const override { return QStringLiteral("已断开"); }
  QString statusConnecting() const override { return QStringLiteral("正在连接"); }
  QString statusConnected() const override { return QStringLiteral("已连接"); }
  QString trayShowWindow() const override { return QStringLiteral("显示窗口"); }
  QString trayHideWindow() const override { return QStringLiteral("隐藏窗口"); }
  QString trayQuit() const override { return QStringLiteral("退出"); }
};
