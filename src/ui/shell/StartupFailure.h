// Tells the user why the program could not start, in a plain window of its own.
#pragma once

#include <QCoroTask>
#include <QString>

namespace StartupFailure {
// Shows `reason` until the user closes the window.
QCoro::Task<> show(QString reason);
}  // namespace StartupFailure
