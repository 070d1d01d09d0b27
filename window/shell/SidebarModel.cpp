#include "window/shell/SidebarModel.h"

#include "store/GitModel.h"
#include "store/PluginModel.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#include <QIcon>

SidebarModel::SidebarModel(SkillsStore* store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    m_rows = buildRows();
    for (auto changed : {&SkillsStore::skillsChanged, &SkillsStore::groupsChanged, &SkillsStore::projectsChanged,
                         &SkillsStore::projectStatusesChanged, &SkillsStore::skillsRootExistsChanged})
        connect(store, changed, this, &SidebarModel::refresh);
    connect(&RegistryModel::of(*store), &RegistryModel::skillsChanged, this, &SidebarModel::refresh);
    connect(&PluginModel::of(*store), &PluginModel::pluginsChanged, this, &SidebarModel::refresh);
    connect(&GitModel::of(*store), &GitModel::statusChanged, this, &SidebarModel::refresh);
    // A mount changes a project's count.
    connect(store, &SkillsStore::skillStatusesChanged, this, &SidebarModel::refresh);
}

QList<SidebarModel::Row> SidebarModel::buildRows() const {
    QList<Row> rows;
    const auto section = [&](const QString& title, bool hasAddButton = false) {
        Row row;
        row.kind = RowKind::section;
        row.title = title;
        row.hasAddButton = hasAddButton;
        rows.append(row);
    };
    const auto item = [&](const QString& title, const QString& iconName, std::optional<int> count,
                          SidebarSelection tag) {
        Row row;
        row.title = title;
        row.iconName = iconName;
        row.count = count;
        row.tag = std::move(tag);
        rows.append(row);
    };
    const auto countUnlessZero = [](qsizetype count) {
        return count != 0 ? std::optional<int>(int(count)) : std::nullopt;
    };

    section(tr("全局仓库"));
    item(tr("全部 Skills"), QStringLiteral("package-x-generic"), int(m_store->skills().size()),
         SidebarSelection::all());
    rows.last().errorCount = int(m_store->skillsWithErrorsCount());
    item(tr("技能市场"), QStringLiteral("corvala-registry"),
         countUnlessZero(RegistryModel::of(*m_store).skills().size()), SidebarSelection::registry());
    for (const QString& group : m_store->groups())
        item(group, QStringLiteral("folder"), m_store->skillCount(group), SidebarSelection::group(group));

    section(tr("我的项目"), true);
    if (m_store->projects().isEmpty()) {
        Row hint;
        hint.kind = RowKind::hint;
        hint.title = tr("拖拽文件夹到此处或点击 + 添加项目");
        rows.append(hint);
    }
    for (const ProjectItem& project : m_store->projects()) {
        const int mounted = m_store->mountedCount(project);
        item(project.name, QStringLiteral("applications-engineering"),
             mounted >= 1 ? std::optional<int>(mounted) : std::nullopt, SidebarSelection::project(project.id));
    }

    section(tr("系统与同步"));
    item(tr("插件开关"), QStringLiteral("application-x-addon"), int(PluginModel::of(*m_store).plugins().size()),
         SidebarSelection::plugins());
    item(tr("仓库 Git"), QStringLiteral("vcs-branch"),
         countUnlessZero(GitModel::of(*m_store).status().changedFiles.size()), SidebarSelection::gitStatus());
    item(tr("环境与设置"), QStringLiteral("preferences-system"), std::nullopt, SidebarSelection::environment());
    rows.last().showsWarning = !m_store->skillsRootExists();
    return rows;
}

void SidebarModel::refresh() {
    QList<Row> rows = buildRows();
    const bool sameShape = rows.size() == m_rows.size() &&
                           std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), [](const Row& a, const Row& b) {
                               return a.kind == b.kind && a.tag == b.tag && a.title == b.title;
                           });
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::DecorationRole:
        return row.iconName.isEmpty() ? QVariant() : QVariant(QIcon::fromTheme(row.iconName));
    case Qt::ToolTipRole:
        return row.kind == RowKind::item ? QVariant(row.title) : QVariant();
    case RowKindRole:
        return QVariant::fromValue(row.kind);
    case SelectionRole:
        return row.tag ? QVariant::fromValue(*row.tag) : QVariant();
    case CountRole:
        return row.count ? QVariant(*row.count) : QVariant();
    case WarningRole:
        return row.showsWarning;
    case IconNameRole:
        return row.iconName;
    case HasAddButtonRole:
        return row.hasAddButton;
    case ErrorCountRole:
        return row.errorCount;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return m_rows.at(index.row()).tag ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                      : Qt::ItemNeverHasChildren;
}

QModelIndex SidebarModel::indexOf(const SidebarSelection& selection) const {
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).tag == selection)
            return index(int(row));
    }
    return {};
}

std::optional<SidebarSelection> SidebarModel::selection(const QModelIndex& index) {
    const QVariant value = index.data(SelectionRole);
    if (!value.isValid())
        return std::nullopt;
    return value.value<SidebarSelection>();
}

int SidebarModel::pinnedSectionRow() const {
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (m_rows[row].kind == RowKind::section)
            return row;
    }
    return int(m_rows.size());
}
