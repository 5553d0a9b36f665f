/*
 * Keeps a weak pointer to one flow and watches only the current flow's destruction. It signals
 * changed whenever the flow is switched or lost.
 */
#include "shown_flow.h"

ShownFlow *ShownFlow::instance() {
  static auto *shown = new ShownFlow;  // for the whole run
  return shown;
}

void ShownFlow::set(ConnectionFlow *flow) {
  if (flow_ == flow) return;
  if (flow_) disconnect(flow_, &QObject::destroyed, this, nullptr);
  flow_ = flow;
  if (flow) {
    connect(flow, &QObject::destroyed, this, [this] {
      flow_ = nullptr;
      emit changed();
    });
  }
  emit changed();
}
