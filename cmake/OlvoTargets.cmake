# Helpers shared by every area's CMakeLists.

set(OLVO_WARNINGS -Wall -Wextra)
# In a unity build a source's own classes may hold types of its anonymous
# namespace; GCC warns about that only because the source is then included.
if(CMAKE_UNITY_BUILD)
  list(APPEND OLVO_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# The layers, lowest first. A library may link libraries of its own layer or
# of a layer below it, never one above, and no two libraries may reach each
# other through their links.
set(OLVO_LAYERS platform document engine streaming studio screens program)

# Every library reads the standard library, Qt Core and Gui, JSON and QCoro
# from one precompiled header (src/Precompiled.h, made by olvo_library_pch),
# the screens' libraries also Qt Widgets (src/PrecompiledUi.h, made by
# olvo_library_ui_pch). GCC takes a precompiled header only when the macros
# its headers test are defined alike: _REENTRANT, which PipeWire's flags bring
# to some libraries, is defined for all. A header GCC cannot take is read as
# text (-Winvalid-pch says so). Clang refuses such a header outright, so it
# is GCC's only. moc's output keeps its own -O1 and reads its headers itself.
option(OLVO_LIBRARY_PCH "Share precompiled headers among the libraries" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(OLVO_LIBRARY_PCH OFF)
endif()
find_package(QCoro6 REQUIRED COMPONENTS Core)

# The folders of the modules a precompiled header reads beyond Qt Core, without
# their macros: GCC refuses the header to a source that lacks a macro the
# header was made with, and every library defines Qt Core's alone. A source
# that reads the headers as text (its own options differ) finds them here.
function(olvo_pch_include_folders target ui)
  set(modules Qt6::Gui nlohmann_json::nlohmann_json QCoro6::Core)
  if(ui)
    list(APPEND modules Qt6::Widgets)
  endif()
  foreach(module IN LISTS modules)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

function(olvo_add_library_pch target header ui)
  add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/src/${header}.cpp)
  target_compile_options(${target} PRIVATE ${OLVO_WARNINGS} -D_REENTRANT)
  target_link_libraries(${target} PRIVATE Qt6::Core)
  olvo_pch_include_folders(${target} ${ui})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/${header}.h)
endfunction()

function(olvo_use_library_pch target ui)
  if(NOT OLVO_LIBRARY_PCH)
    return()
  endif()
  if(NOT TARGET olvo_library_pch)
    olvo_add_library_pch(olvo_library_pch Precompiled OFF)
    olvo_add_library_pch(olvo_library_ui_pch PrecompiledUi ON)
  endif()
  target_compile_options(${target} PRIVATE -D_REENTRANT)
  olvo_pch_include_folders(${target} ${ui})
  if(ui)
    target_precompile_headers(${target} REUSE_FROM olvo_library_ui_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM olvo_library_pch)
  endif()
endfunction()

# olvo_add_library(<name> LAYER <layer> [UI] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Creates the static library olvo_<name> in one of OLVO_LAYERS. Targets
# without UI must never link Qt Widgets. Both rules are checked at configure
# time over the whole link closure (olvo_check_targets).
function(olvo_add_library name)
  cmake_parse_arguments(ARG "UI" "LAYER" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_LAYER OR NOT ARG_LAYER IN_LIST OLVO_LAYERS)
    message(FATAL_ERROR "olvo_${name}: LAYER must be one of ${OLVO_LAYERS}, not '${ARG_LAYER}'")
  endif()
  set(target olvo_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${OLVO_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  # moc's output is meta-object tables and small dispatch functions: -O1
  # serves it as well as -O2 and compiles faster (it reads the same heavy
  # headers as the library, outside its unity batches).
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release>:-O1> SKIP_PRECOMPILE_HEADERS ON)
  olvo_use_library_pch(${target} ${ARG_UI})
  set_property(TARGET ${target} PROPERTY OLVO_LAYER ${ARG_LAYER})
  set_property(GLOBAL APPEND PROPERTY OLVO_TARGETS ${target})
  if(NOT ARG_UI)
    set_property(GLOBAL APPEND PROPERTY OLVO_LOGIC_TARGETS ${target})
  endif()
endfunction()

# The libraries and imported targets `target` names directly in its link
# lines (public and private), generator wrappers removed.
function(olvo_direct_links target out)
  set(result "")
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    list(APPEND result ${aliased})
  endif()
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  if(libs)
    list(APPEND result ${libs})
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs)
      list(APPEND result ${libs})
    endif()
  endif()
  list(TRANSFORM result REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Fails the configure step when a UI-free target reaches Qt Widgets.
function(olvo_check_logic_targets)
  get_property(targets GLOBAL PROPERTY OLVO_LOGIC_TARGETS)
  foreach(target IN LISTS targets)
    set(seen "")
    set(queue ${target})
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current STREQUAL "Qt6::Widgets" OR current STREQUAL "Qt::Widgets")
        message(FATAL_ERROR "${target} is a UI-free target but links Qt Widgets")
      endif()
      if(TARGET ${current})
        olvo_direct_links(${current} links)
        list(APPEND queue ${links})
      endif()
    endwhile()
  endforeach()
endfunction()

# Fails the configure step when a project library links one of a higher
# layer, or when project libraries link each other in a cycle.
function(olvo_check_layers)
  get_property(targets GLOBAL PROPERTY OLVO_TARGETS)
  # The project libraries each one names directly, with the layer rule.
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} OLVO_LAYER)
    list(FIND OLVO_LAYERS ${layer} rank)
    olvo_direct_links(${target} links)
    set(edges "")
    foreach(lib IN LISTS links)
      if(NOT lib IN_LIST targets)
        continue()
      endif()
      get_target_property(libLayer ${lib} OLVO_LAYER)
      list(FIND OLVO_LAYERS ${libLayer} libRank)
      if(libRank GREATER rank)
        message(FATAL_ERROR "${target} (layer ${layer}) links ${lib} of the higher layer ${libLayer}; "
          "the layers are, lowest first: ${OLVO_LAYERS}")
      endif()
      if(NOT lib STREQUAL target)
        list(APPEND edges ${lib})
      endif()
    endforeach()
    set(edges_${target} ${edges})
  endforeach()
  # A depth-first walk from every library: reaching the start again is a cycle.
  foreach(start IN LISTS targets)
    set(seen "")
    set(stack ${edges_${start}})
    set(paths "")
    foreach(next IN LISTS edges_${start})
      list(APPEND paths "${start} -> ${next}")
    endforeach()
    while(stack)
      list(POP_BACK stack current)
      list(POP_BACK paths path)
      if(current STREQUAL start)
        message(FATAL_ERROR "The project's libraries link each other in a cycle: ${path}")
      endif()
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      foreach(next IN LISTS edges_${current})
        list(APPEND stack ${next})
        list(APPEND paths "${path} -> ${next}")
      endforeach()
    endwhile()
  endforeach()
endfunction()

# Fails the configure step when one top-level folder of src/ holds libraries
# of two layers: every folder is one layer, so the folders show the layering.
# OLVO_SOURCE_ROOT is src/ unless set (the build checks' own small project).
function(olvo_check_folders)
  get_property(targets GLOBAL PROPERTY OLVO_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} OLVO_LAYER)
    olvo_source_folder(${target} folder)
    if(folder STREQUAL "")
      continue()
    endif()
    if(DEFINED folder_layer_${folder} AND NOT folder_layer_${folder} STREQUAL layer)
      message(FATAL_ERROR "src/${folder} holds ${target} of layer ${layer} beside "
        "${folder_target_${folder}} of layer ${folder_layer_${folder}}; give each layer its own folder")
    endif()
    set(folder_layer_${folder} ${layer})
    set(folder_target_${folder} ${target})
  endforeach()
endfunction()

# The top-level folder of src/ (OLVO_SOURCE_ROOT) that holds `target`, empty
# for a target outside it.
function(olvo_source_folder target out)
  if(NOT OLVO_SOURCE_ROOT)
    set(OLVO_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${OLVO_SOURCE_ROOT} ${dir})
  string(REGEX REPLACE "/.*$" "" folder "${rel}")
  if(folder STREQUAL "..")
    set(folder "")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Fails the configure step when a library of one of OLVO_SEPARATE_FOLDERS
# links one of the other: the editor's and the Live workspace's screens meet
# only through the studio model and the shared controls of src/ui.
set(OLVO_SEPARATE_FOLDERS editor live)
function(olvo_check_separate_folders)
  get_property(targets GLOBAL PROPERTY OLVO_TARGETS)
  foreach(target IN LISTS targets)
    olvo_source_folder(${target} folder)
    if(NOT folder IN_LIST OLVO_SEPARATE_FOLDERS)
      continue()
    endif()
    olvo_direct_links(${target} links)
    foreach(lib IN LISTS links)
      if(NOT lib IN_LIST targets)
        continue()
      endif()
      olvo_source_folder(${lib} libFolder)
      if(libFolder IN_LIST OLVO_SEPARATE_FOLDERS AND NOT libFolder STREQUAL folder)
        message(FATAL_ERROR "${target} of src/${folder} links ${lib} of src/${libFolder}; the two workspaces' "
          "screens meet only through the studio model and src/ui")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every check, once every target is defined.
function(olvo_check_targets)
  olvo_check_logic_targets()
  olvo_check_layers()
  olvo_check_folders()
  olvo_check_separate_folders()
endfunction()
