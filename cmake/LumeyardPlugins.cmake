# lumeyard_add_plugin(NAME PluginClass SOURCES ... [DEPENDS ...])
# Builds the plug-in of the current folder as a static Qt plug-in, target lumeyard_<folder>.
# PluginClass carries Q_PLUGIN_METADATA (the metadata) and calls Q_INIT_RESOURCE for the
# .qrc files among SOURCES (the resources). The plug-in is remembered for
# lumeyard_import_static_plugins, which writes the Q_IMPORT_PLUGIN list of an executable.
function(lumeyard_add_plugin)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  if(NOT P_NAME OR NOT P_SOURCES)
    message(FATAL_ERROR "lumeyard_add_plugin needs NAME and SOURCES")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target lumeyard_${folder})
  add_library(${target} STATIC ${P_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC ON)
  target_compile_definitions(${target} PRIVATE QT_STATICPLUGIN)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC lumeyard_framework ${P_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY LUMEYARD_STATIC_PLUGINS ${P_NAME})
  set_property(GLOBAL PROPERTY LUMEYARD_STATIC_PLUGIN_TARGET_${P_NAME} ${target})
endfunction()

# lumeyard_import_static_plugins(target [PLUGINS PluginClass ...])
# Links the named static plug-ins into target and imports them (Q_IMPORT_PLUGIN), so the
# plug-in manager finds them. Without PLUGINS: every plug-in of the project, collected once
# all folders are configured.
function(lumeyard_import_static_plugins target)
  cmake_parse_arguments(I "" "" "PLUGINS" ${ARGN})
  if(I_PLUGINS)
    _lumeyard_import_plugins(${target} ${I_PLUGINS})
  else()
    # A deferred call expands its arguments when it runs; EVAL fixes the target name now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _lumeyard_import_all_plugins [[${target}]])")
  endif()
endfunction()

function(_lumeyard_import_all_plugins target)
  get_property(plugins GLOBAL PROPERTY LUMEYARD_STATIC_PLUGINS)
  _lumeyard_import_plugins(${target} ${plugins})
endfunction()

function(_lumeyard_import_plugins target)
  set(content "#include <QtPlugin>\n")
  foreach(plugin IN LISTS ARGN)
    get_property(plugin_target GLOBAL PROPERTY LUMEYARD_STATIC_PLUGIN_TARGET_${plugin})
    if(NOT plugin_target)
      message(FATAL_ERROR "${target} imports ${plugin}, which no lumeyard_add_plugin made")
    endif()
    string(APPEND content "Q_IMPORT_PLUGIN(${plugin})\n")
    target_link_libraries(${target} PRIVATE ${plugin_target})
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/generated/${target}_plugin_imports.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
  target_sources(${target} PRIVATE ${file})
endfunction()
