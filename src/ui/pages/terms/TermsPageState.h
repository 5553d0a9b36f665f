// The terms screen: shows the kept terms at once, else the packaged copy (when longer than
// 100 characters), and a fresh download when it arrives; the slow-loading line when nothing
// is shown 7 seconds after opening. Accept stores "agreeTerms" and leads to "/login";
// close (terms accepted before) goes back.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include "pages/common/ScreenContext.h"

class TermsPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool agreed READ agreed CONSTANT)
  Q_PROPERTY(bool showSlowMessage READ showSlowMessage NOTIFY showSlowMessageChanged)
  Q_PROPERTY(QString termsText READ termsText NOTIFY termsTextChanged)
  // `termsText` rendered for display (see TermsMarkdown).
  Q_PROPERTY(QString termsRichText READ termsRichText NOTIFY termsTextChanged)

 public:
  static constexpr int kSlowMessageMs = 7000;
  static constexpr qsizetype kMinPackagedChars = 101;

  explicit TermsPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }
  // Tests: where the packaged copy is read from (default: the program's asset).
  void setPackagedTermsPath(const QString &path) { packagedPath_ = path; }

  bool agreed() const { return agreed_; }
  bool showSlowMessage() const { return showSlowMessage_; }
  QString termsText() const { return termsText_; }
  QString termsRichText() const;

  // Starts the slow-line timer, the download and the packaged copy, waiting for none.
  Q_INVOKABLE void start();
  Q_INVOKABLE void accept();
  Q_INVOKABLE void close();

 signals:
  void showSlowMessageChanged();
  void termsTextChanged();

 private:
  QCoro::Task<> fetchTerms();
  void loadTermsFile();
  void setTermsText(const QString &text);

  ScreenContext context_;
  QString packagedPath_;
  QTimer slowTimer_;
  bool agreed_;
  bool showSlowMessage_ = false;
  QString termsText_;
};
