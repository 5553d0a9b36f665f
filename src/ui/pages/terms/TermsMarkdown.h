// The terms document (Markdown from the network, so untrusted) as rich text for display:
// GitHub Flavored Markdown with emoji short codes, no raw HTML, no images (nothing is
// fetched), bounded in size. Links stay visible; the view does not follow them.
#pragma once

#include <QString>

namespace TermsMarkdown {
// Longer documents are cut here before they are parsed.
constexpr qsizetype kMaxChars = 256 * 1024;

QString toRichText(const QString &markdown);
}  // namespace TermsMarkdown
