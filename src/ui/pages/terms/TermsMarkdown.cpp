/*
 * Converts Markdown to HTML through QTextDocument. The text is cut to kMaxChars, emoji short codes
 * are replaced, and it is parsed as GitHub Markdown with raw HTML ignored. Each image fragment is
 * then swapped for its alternative text before the document is written out.
 */
#include "pages/terms/TermsMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include "markdown/emoji_shortcodes.h"

namespace {
// An image would be loaded from wherever it points; its alternative text stands in.
void dropImages(QTextDocument &doc) {
  struct Image {
    int position, length;
    QString alt;
  };
  // Positions are collected in one pass and edited in a second, so the blocks are not changed
  // while being walked.
  QList<Image> images;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      images.append({fragment.position(), fragment.length(),
                     fragment.charFormat().stringProperty(QTextFormat::ImageAltText)});
    }
  }
  // From the end, so that the positions still to do stay valid.
  for (auto it = images.crbegin(); it != images.crend(); ++it) {
    QTextCursor cursor(&doc);
    cursor.setPosition(it->position);
    cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
    // Typing over the selection with a plain format removes the image format along with the image;
    // an empty alt text leaves nothing.
    cursor.insertText(it->alt, QTextCharFormat());
  }
}
}  // namespace

QString TermsMarkdown::toRichText(const QString &markdown) {
  QTextDocument doc;
  // The cut happens before emoji replacement, so the bound applies to the source text.
  doc.setMarkdown(replaceEmojiShortcodes(markdown.left(kMaxChars)),
                  QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                  QTextDocument::MarkdownNoHTML));
  dropImages(doc);
  return doc.toHtml();
}
