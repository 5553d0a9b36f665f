/*
 * Sends the onboarding screen's actions through its ScreenContext: a language sheet, and a route
 * replacement to the terms.
 */
#include "pages/onboarding/OnBoardingPageState.h"

OnBoardingPageState::OnBoardingPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void OnBoardingPageState::openLanguageSheet() {
  context_.showSheet(QStringLiteral("LanguageSelection"), kLanguageSheetHeight);
}

void OnBoardingPageState::continueToTerms() { context_.replaceRoute(QStringLiteral("/terms")); }
