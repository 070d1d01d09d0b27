#pragma once

#include "core/agents/AgentTarget.h"

#include <QList>
#include <QString>
#include <QStringList>

// Agents people run beside the built-in ones, known well enough to be added as custom agents in one step: where
// each keeps its own files and which global skills folders it reads. None is shown until the user adds it. Each
// row says where its facts come from; an agent whose folders could not be confirmed in its own documentation or
// source is not in the table at all.
struct CatalogueAgent {
    QString id;          // stable, for the command line: "cursor"
    QString displayName; // "Cursor"
    QString shortLabel;  // the badge it gets when added
    QString homeFolder;  // relative to the home: its presence means the agent is installed
    QStringList folders; // global skills folders relative to the home, its own (the one linked into) first
    QString source;      // where the folders come from

    // Absolute, standardised.
    QString homeDirectory(const QString& home) const;
    QString skillsDirectory(const QString& home) const;
    QStringList extraReadDirectories(const QString& home) const;

    friend bool operator==(const CatalogueAgent&, const CatalogueAgent&) = default;
};

namespace AgentCatalogue {

// Every row, in a fixed order.
const QList<CatalogueAgent>& all();
// The row with that id; null for an id the catalogue does not know.
const CatalogueAgent* find(const QString& id);

// Whether one of `targets` already stands for `agent`: it links into the same skills folder.
bool isAdded(const CatalogueAgent& agent, const QString& home, const QList<AgentTarget>& targets);

// The agents whose home folder exists under `home` and that none of `targets` stands for yet, in catalogue order.
QList<CatalogueAgent> detected(const QString& home, const QList<AgentTarget>& targets);

} // namespace AgentCatalogue
