/*
 * Serves the devnet admin HTTP API on QHttpServer and maps each route to a Devnet call. Rule and
 * account bodies go through jsonList, so a single object and an array are handled alike. A refusal
 * returns 400 with an {"error":...} object carrying Devnet's reason, and success returns
 * {"ok":true}. After routing, every response gets a no-store cache header.
 */
#include "admin_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "devnet.h"

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse failure(Status status, const QString &message) {
  return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), message}}, status);
}

QHttpServerResponse ok() { return QHttpServerResponse(QJsonObject{{QStringLiteral("ok"), true}}); }

// A JSON body: an array as is, one object as an array of one.
std::optional<QJsonArray> jsonList(const QHttpServerRequest &request) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  if (doc.isArray()) return doc.array();
  // A parsed object becomes a list of one, e.g. {"a":1} → [{"a":1}].
  return QJsonArray{doc.object()};
}

}  // namespace

AdminServer::AdminServer(Devnet *devnet) : devnet_(devnet) {
  server_.route(QStringLiteral("/health"), [] { return ok(); });
  server_.route(QStringLiteral("/log"), Method::Get,
                [this] { return QHttpServerResponse(devnet_->log()); });
  server_.route(QStringLiteral("/log"), Method::Delete, [this] {
    devnet_->clearLog();
    return ok();
  });
  server_.route(QStringLiteral("/state"), Method::Get,
                [this] { return QHttpServerResponse(devnet_->state()); });
  server_.route(QStringLiteral("/rules"), Method::Get,
                [this] { return QHttpServerResponse(devnet_->rules().list()); });
  // PUT replaces the rules, POST appends, DELETE clears.
  server_.route(QStringLiteral("/rules"), Method::Put | Method::Post,
                [this](const QHttpServerRequest &request) {
                  const auto rules = jsonList(request);
                  if (!rules) return failure(Status::BadRequest, QStringLiteral("not JSON"));
                  // Devnet fills why when it refuses, and that text becomes the 400 message.
                  QString why;
                  const bool done = request.method() == Method::Put
                                        ? devnet_->rules().set(*rules, &why)
                                        : devnet_->rules().add(*rules, &why);
                  return done ? ok() : failure(Status::BadRequest, why);
                });
  server_.route(QStringLiteral("/rules"), Method::Delete, [this] {
    devnet_->rules().clear();
    return ok();
  });
  server_.route(
      QStringLiteral("/accounts"), Method::Post, [this](const QHttpServerRequest &request) {
        const auto accounts = jsonList(request);
        if (!accounts) return failure(Status::BadRequest, QStringLiteral("not JSON"));
        QString why;
        return devnet_->loadAccounts(*accounts, &why) ? ok() : failure(Status::BadRequest, why);
      });
  server_.route(
      QStringLiteral("/scenario"), Method::Post, [this](const QHttpServerRequest &request) {
        // The parse result is not checked here, so an unparsable or non-object body reaches
        // applyScenario as an empty object.
        const QJsonObject scenario = QJsonDocument::fromJson(request.body()).object();
        QString why;
        return devnet_->applyScenario(scenario, &why) ? ok() : failure(Status::BadRequest, why);
      });
  // Forgets rules, log and services; accounts stay.
  server_.route(QStringLiteral("/reset"), Method::Post, [this] {
    devnet_->rules().clear();
    devnet_->clearLog();
    devnet_->resetServices();
    return ok();
  });
  // Runs after every route handler, so each admin response is marked uncacheable.
  server_.afterRequest([](QHttpServerResponse &&response) {
    response.setHeader("Cache-Control", "no-store");
    return std::move(response);
  });
}

// Forwards to QHttpServer, which takes the address first and returns the bound port.
quint16 AdminServer::listen(quint16 port, const QHostAddress &address) {
  return server_.listen(address, port);
}
