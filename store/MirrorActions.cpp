#include "store/MirrorActions.h"

#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

namespace MirrorActions {

ActionResult<RegistryEndpoints> apply(SkillsStore& store, const RegistryEndpoints& mirrors) {
    for (const QString& address : {mirrors.registryBaseURL, mirrors.codeHostWebOrigin, mirrors.codeHostRawOrigin}) {
        if (const std::optional<QString> problem = RegistryEndpoints::mirrorProblem(address))
            return ActionResult<RegistryEndpoints>::failure(*problem);
    }
    try {
        store.settingsStore()->setMirrors(mirrors);
    } catch (const CorvalaError& error) {
        return ActionResult<RegistryEndpoints>::failure(error.description());
    }
    const RegistryEndpoints effective = RegistryEndpoints::resolve(mirrors);
    RegistryModel::of(store).registryClient()->setEndpoints(effective);
    return effective;
}

QList<QFuture<RegistryClient::Probe>> test(SkillsStore& store, const RegistryEndpoints& endpoints) {
    RegistryClient* client = RegistryModel::of(store).registryClient();
    // The registry's own leaderboard answers with little; the two code-host origins answer at their root.
    return {client->probe(endpoints.registryBaseURL + QStringLiteral("/api/skills/all-time/0")),
            client->probe(endpoints.codeHostWebOrigin), client->probe(endpoints.codeHostRawOrigin)};
}

} // namespace MirrorActions
