# Fails when a file includes across the layers the wrong way. Run as
#   cmake -DROOT=<checkout> -P check_layers.cmake
# Layers, bottom up: core (services) < store (state and actions) < cli, window (front ends). A front end reaches the
# disk only through the store's actions, so it may include core's value types and read-only helpers but not the
# services that change the disk.
if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -P check_layers.cmake")
endif()

set(LAYERS core store cli window)
set(FORBIDDEN_core store/ cli/ window/)
set(FORBIDDEN_store cli/ window/)
set(FORBIDDEN_cli window/)
set(FORBIDDEN_window cli/)
# Services that change the disk; front ends call the store's actions instead.
set(DISK_SERVICES
    core/fs/FileSystem.h
    core/links/SymlinkManager.h
    core/config/AppSettingsStore.h
    core/config/PluginConfigManager.h
    core/config/ProjectStore.h
    core/config/SkillSwitchFile.h
    core/git/GitRepositoryManager.h
    core/registry/SkillInstaller.h
    core/registry/SkillSourceLedger.h
    core/registry/SkillSourceService.h)
list(APPEND FORBIDDEN_cli ${DISK_SERVICES})
list(APPEND FORBIDDEN_window ${DISK_SERVICES})

set(faults "")
foreach(layer ${LAYERS})
    file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(source ${sources})
        # The refusal tests check one planted file at a time.
        if(ONLY AND NOT source MATCHES "${ONLY}")
            continue()
        endif()
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
            # Files moc and uic make in the build folder are named by their file name alone.
            if(included MATCHES "\\.moc$" OR included MATCHES "^(moc|ui)_")
                continue()
            endif()
            if(NOT included MATCHES "^(core|store|cli|window)/")
                string(APPEND faults "${shown}: \"${included}\" does not name its layer (write it from the repository root)\n")
                continue()
            endif()
            foreach(forbidden ${FORBIDDEN_${layer}})
                string(FIND "${included}" "${forbidden}" at)
                if(at EQUAL 0)
                    string(APPEND faults "${shown}: ${layer} must not include \"${included}\"\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes across the layers the wrong way:\n${faults}")
endif()
message(STATUS "Every include follows the layers.")
