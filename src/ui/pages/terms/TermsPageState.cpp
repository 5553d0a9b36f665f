#include "pages/terms/TermsPageState.h"

#include <QFile>
#include <QPointer>
#include <chrono>

#include "helpers/pref.h"
#include "pages/terms/TermsMarkdown.h"
#include "util/delay.h"

TermsPageState::TermsPageState(QObject *parent)
    : QObject(parent),
      context_(ScreenContext::forViews()),
      packagedPath_(QStringLiteral(":/assets/terms.txt")),
      agreed_(Pref::agreeTerms()),
      termsText_(Pref::termsData()) {
  slowTimer_.setSingleShot(true);
  Delay::makePrecise(slowTimer_);
  connect(&slowTimer_, &QTimer::timeout, this, [this] {
    // The line belongs under the spinner only: a text shown by then keeps it away.
    if (!termsText_.isEmpty()) return;
    showSlowMessage_ = true;
    emit showSlowMessageChanged();
  });
}

QString TermsPageState::termsRichText() const {
  return termsText_.isEmpty() ? QString() : TermsMarkdown::toRichText(termsText_);
}

void TermsPageState::start() {
  slowTimer_.start(Delay::scaled(std::chrono::milliseconds(kSlowMessageMs)));
  fetchTerms();
  loadTermsFile();
}

QCoro::Task<> TermsPageState::fetchTerms() {
  QPointer<TermsPageState> self(this);
  auto api = context_.newApi();
  const bool fresh = co_await api->fetchTerms();
  if (fresh && self) self->setTermsText(Pref::termsData());
}

void TermsPageState::loadTermsFile() {
  if (!Pref::termsData().isEmpty()) return;
  QFile file(packagedPath_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Reading stops past the bound: a longer copy is cut there anyway.
  const QString text = QString::fromUtf8(file.read(TermsMarkdown::kMaxChars * 4));
  // The download may have won the race; the packaged copy never replaces it.
  if (text.size() >= kMinPackagedChars && termsText_.isEmpty()) setTermsText(text);
}

void TermsPageState::setTermsText(const QString &text) {
  if (text == termsText_) return;
  termsText_ = text;
  emit termsTextChanged();
}

void TermsPageState::accept() {
  Pref::agreeTerms(true);
  context_.replaceRoute(QStringLiteral("/login"));
}

void TermsPageState::close() { context_.closeDialog(); }
