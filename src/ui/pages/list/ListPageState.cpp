/*
 * Reads the country list from the stored services preference one turn after opening, fills the row
 * model from it, and turns a press into a committed node choice. chooseCountry() either opens the
 * node dialog when showNodes is on, or picks a node at random with a securely seeded generator.
 * autoConnect() picks a country and a node together. finished_ lets only the first choice or close
 * take effect, and nodesPageOpen_ blocks other presses while the node dialog waits. The row
 * model's positions index into countries_.
 */
#include "pages/list/ListPageState.h"

#include <QPointer>
#include <QRandomGenerator>
#include <chrono>

#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "models/country_search.h"
#include "models/node_choice.h"
#include "models/node_list.h"
#include "models/node_pick.h"
#include "util/delay.h"

namespace {
QVariantMap dialogOptions() {
  return {{QStringLiteral("heightShare"), 0.8}, {QStringLiteral("radius"), 20}};
}
}  // namespace

ListPageState::ListPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()), rows_(new CountryListModel(this)) {}

void ListPageState::initState() {
  // A repeated call does nothing, so the list is read once for each page object.
  if (started_) return;
  started_ = true;
  _loadNodeInfo();
}

QCoro::Task<> ListPageState::_loadNodeInfo() {
  QPointer<ListPageState> self(this);
  const QList<Country> loaded = co_await getNodeInfo();
  // The page may have closed during the load; in that case the rows and loaded are left untouched.
  if (!self) co_return;
  rows_->setCountries(loaded, L10n::catalogue());
  loaded_ = true;
  emit loadedChanged();
}

QCoro::Task<QList<Country>> ListPageState::getNodeInfo() {
  QPointer<ListPageState> self(this);
  // The first frame shows the header alone; the rows follow.
  co_await Delay::wait(std::chrono::milliseconds(0));
  if (!self) co_return {};
  // countries_ keeps the parsed list, and the row model is filled from the copy returned, so the
  // model's positions match countries_.
  countries_ = NodeList::load(Pref::services().toUtf8());
  // A copy by hand: QCoro's return_value moves from an lvalue it is given.
  co_return QList<Country>(countries_);
}

void ListPageState::chooseCountry(int row) {
  // Presses are ignored once a choice or close has happened, and while the node dialog is open.
  if (finished_ || nodesPageOpen_) return;
  const qsizetype at = rows_->countryAt(row);
  // A position is checked against countries_ as well as against -1 before it is used.
  if (at < 0 || at >= countries_.size()) return;
  const Country &country = countries_[at];
  // The country is recorded even if the node dialog is later closed without a node.
  selectedCountry_ = country;
  if (showNodes()) {
    openNodesPage(country, country.nodes);
    return;
  }
  QRandomGenerator rng = QRandomGenerator::securelySeeded();
  // If no node can be picked, nothing is committed and the list stays open.
  if (const std::optional<Node> node = NodePick::pickNode(country, rng))
    finish(country, *node, false);
}

void ListPageState::autoConnect() {
  if (finished_ || nodesPageOpen_) return;
  QRandomGenerator rng = QRandomGenerator::securelySeeded();
  const std::optional<NodePick::AutoChoice> choice = NodePick::pickAuto(countries_, rng);
  // When no choice comes back, for example because the list is empty, nothing happens.
  if (!choice) return;
  const Country country = countries_[choice->country];
  selectedCountry_ = country;
  finish(country, choice->node, true);
}

QCoro::Task<> ListPageState::openNodesPage(Country country, QList<Node> nodes) {
  QPointer<ListPageState> self(this);
  // The flag is set before the dialog is awaited, so presses on the list are ignored until it
  // returns.
  nodesPageOpen_ = true;
  QVariantList shown;
  shown.reserve(nodes.size());
  for (const Node &n : nodes) shown.append(QVariant::fromValue(n));
  // Named first: g++ 12 cannot take string literals inside a co_await expression.
  const QString screen = QStringLiteral("NodesPage");
  const QVariantMap properties{{QStringLiteral("nodes"), shown}};
  const QVariantMap options = dialogOptions();
  const QVariant result = co_await context_.askDialog(screen, properties, options);
  // The flag is cleared whatever the result, but only while the page still exists.
  if (self) self->nodesPageOpen_ = false;
  // Only a node of this country counts, whatever the dialog handed back.
  if (!result.canConvert<Node>()) co_return;
  const Node picked = result.value<Node>();
  // nodes is the coroutine's own copy, so this check works even after the page is gone.
  if (!nodes.contains(picked)) co_return;
  // When the page is gone the pick is still committed; only the check of finished_ and the closing
  // need the page.
  if (self && self->finished_) co_return;
  NodeChoice::commit(country, picked, false);
  if (!self) co_return;
  self->finished_ = true;
  self->context_.closeDialog();
}

void ListPageState::save(const Country &country, const Node &node, bool autoFlag) {
  NodeChoice::save(country, node, autoFlag);
}

void ListPageState::finish(const Country &country, const Node &node, bool autoFlag) {
  // finished_ is set before the commit, so any press that arrives afterwards is ignored.
  finished_ = true;
  NodeChoice::commit(country, node, autoFlag);
  context_.closeDialog();
}

void ListPageState::close() {
  // A close after a finished choice does nothing, so the dialog is closed only once.
  if (finished_) return;
  finished_ = true;
  context_.closeDialog();
}

bool ListPageState::showNodes() const { return Pref::showNodes(); }

void ListPageState::setShowNodes(bool on) {
  // An unchanged value writes nothing and emits nothing.
  if (on == Pref::showNodes()) return;
  Pref::showNodes(on);
  emit showNodesChanged();
}

QString ListPageState::explanation() const {
  const AppLocalizations &t = L10n::catalogue();
  // explanation and rowButtonText both follow showNodes and share its notify signal.
  return showNodes() ? t.specificServer() : t.randLowPriceServer();
}

QString ListPageState::rowButtonText() const {
  const AppLocalizations &t = L10n::catalogue();
  return showNodes() ? t.choose() : t.connect();
}

void ListPageState::setSearch(const QString &text) {
  // The search is cut to the maximum query length and stored unfolded; the model does its own
  // folding, and unchanged text emits nothing.
  const QString bounded = text.left(CountrySearch::kMaxQueryLength);
  if (bounded == search_) return;
  search_ = bounded;
  rows_->setQuery(search_);
  emit searchChanged();
}
