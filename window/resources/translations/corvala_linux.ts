<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AgentTargetRowDelegate</name>
    <message>
        <source>Finder</source>
        <translation>文件管理器</translation>
    </message>
</context>
<context>
    <name>EnvironmentDetailView</name>
    <message>
        <source>3. 若切换开关时提示「实体目录冲突」，说明目标位置仍保留有未迁移的实体文件夹（App 不会自动删除），请点击「在 Finder 中打开」核对并移走后再启用。</source>
        <translation>3. 若切换开关时提示「实体目录冲突」，说明目标位置仍保留有未迁移的实体文件夹（App 不会自动删除），请点击「在文件管理器中打开」核对并移走后再启用。</translation>
    </message>
    <message>
        <source>4. 多机同步：可将 ~/skills/ 托管到私有 Git 仓库；在新 Mac 上点击「从 Git 克隆」拉取仓库即可恢复。</source>
        <translation>4. 多机同步：可将 ~/skills/ 托管到私有 Git 仓库；在新电脑上点击「从 Git 克隆」拉取仓库即可恢复。</translation>
    </message>
    <message>
        <source>Corvala 采用无状态架构：所有启用状态直接由文件系统软链接决定，配置偏好仅保存源仓库路径与常用项目路径，可随时在多台 Mac 之间迁移。</source>
        <translation>Corvala 采用无状态架构：所有启用状态直接由文件系统软链接决定，配置偏好仅保存源仓库路径与常用项目路径，可随时在多台电脑之间迁移。</translation>
    </message>
</context>
<context>
    <name>EnvironmentListView</name>
    <message>
        <source>Finder</source>
        <translation>文件管理器</translation>
    </message>
</context>
<context>
    <name>LinkRowView</name>
    <message>
        <source>在 Finder 中打开</source>
        <translation>在文件管理器中打开</translation>
    </message>
</context>
<context>
    <name>PluginDetailView</name>
    <message>
        <source>在 Finder 中显示</source>
        <translation>在文件管理器中显示</translation>
    </message>
</context>
<context>
    <name>SidebarView</name>
    <message>
        <source>在 Finder 中显示</source>
        <translation>在文件管理器中显示</translation>
    </message>
</context>
<context>
    <name>SkillDetailView</name>
    <message>
        <source>在 Finder 中显示</source>
        <translation>在文件管理器中显示</translation>
    </message>
</context>
</TS>
