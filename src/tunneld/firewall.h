// Leak protection's table on the system. Each policy is written to a journal of its own
// before `nft` applies it, so that a helper that dies leaves the record from which the next
// run (or --restore-only) blocks again or removes the table; nothing else removes it.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>
#include <optional>

#include "firewall_ruleset.h"
#include "state_journal.h"

class Firewall {
 public:
  // Reads the journal at `journalPath` at once: recorded() is what an earlier run left.
  Firewall(QString nft, QString journalPath);

  // Replaces the table by `policy` (Off: removes it and the record). On error the record
  // is kept, and so is whatever table was there.
  std::optional<QString> apply(const FirewallPolicy &policy);
  // apply() in two halves, so that other work overlaps nft's: begin() records the policy
  // and starts nft; finish() waits for it (and does nothing when nothing is under way).
  std::optional<QString> begin(const FirewallPolicy &policy);
  std::optional<QString> finish();

  FirewallMode mode() const { return current_.mode; }
  const FirewallPolicy &policy() const { return current_; }
  // The policy an earlier run recorded, nullopt when none (or Off).
  std::optional<FirewallPolicy> recorded() const { return recorded_; }
  bool hasRecord() const { return !journal_.isEmpty(); }

 private:
  QString nft_;
  StateJournal journal_;
  FirewallPolicy current_;
  std::optional<FirewallPolicy> recorded_;
  std::unique_ptr<QProcess> nftRun_;
  FirewallPolicy pending_;
};
