#pragma once

#include "core/registry/RegistryClient.h"
#include "store/ActionResult.h"

#include <QFuture>

class SkillsStore;

// The registry, code-host and raw-file mirrors: kept in the preferences and used from the next request on, by this
// program and by every later run. An environment variable set for an address still wins over its mirror.
namespace MirrorActions {

// Refuses any address that is not a plain http(s) one, naming it, and then changes nothing. On success, the
// addresses now in effect.
ActionResult<RegistryEndpoints> apply(SkillsStore& store, const RegistryEndpoints& mirrors);

// Whether each address of `endpoints` answers, in the order registry, code host, raw files.
QList<QFuture<RegistryClient::Probe>> test(SkillsStore& store, const RegistryEndpoints& endpoints);

} // namespace MirrorActions
