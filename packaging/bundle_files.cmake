# cmake -DBUNDLE_DIR=<bundle> -DBASE_DIR=<dir> -DOUTPUT=<file.wxs>
#       -P bundle_files.cmake
#
# Writes the WiX fragment that lists every file and folder of the bundle, so
# that the installer cannot forget a new library or asset: the component
# group BundleFiles under INSTALLDIR, one component per folder holding that
# folder's files. A per-user component keeps its key path in HKCU and removes
# its folder on uninstall. Identifiers and component GUIDs are derived from
# the path inside the bundle, so they stay the same from build to build.
# wixl finds files only relative to its working directory (or the source's
# folder), so the sources are written relative to BASE_DIR, where it runs.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${BUNDLE_DIR}" OR NOT IS_DIRECTORY "${BASE_DIR}")
  message(FATAL_ERROR
    "bundle_files: no folder '${BUNDLE_DIR}' or '${BASE_DIR}'")
endif()
# The Start-menu shortcut points at it.
if(NOT EXISTS "${BUNDLE_DIR}/corvane.exe")
  message(FATAL_ERROR "bundle_files: '${BUNDLE_DIR}' holds no corvane.exe")
endif()

# Name-based (SHA-1) component GUIDs live in this namespace of ours.
set(guid_namespace "D9F1540B-7B2C-4505-BB0F-05B62FAEDF1C")

function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(append text)
  set_property(GLOBAL APPEND_STRING PROPERTY wxs_text "${text}\n")
endfunction()

# Appends the component of folder `rel` (relative to the bundle, "" for the
# bundle itself) and then its subfolders, each as a nested Directory.
function(emit_folder rel indent)
  if(rel STREQUAL "")
    set(folder "${BUNDLE_DIR}")
    set(value_name ".")
  else()
    set(folder "${BUNDLE_DIR}/${rel}")
    string(REPLACE "/" "\\" value_name "${rel}")
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  list(SORT children)
  set(files)
  set(subfolders)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${folder}/${child}")
      list(APPEND subfolders "${child}")
    else()
      list(APPEND files "${child}")
    endif()
  endforeach()

  string(MD5 key "folder:${rel}")
  string(UUID guid NAMESPACE "${guid_namespace}" NAME "folder:${rel}"
         TYPE SHA1 UPPER)
  xml_escape(value_name "${value_name}")
  append("${indent}<Component Id=\"cmp_${key}\" Guid=\"{${guid}}\" Win64=\"yes\">")
  append("${indent}  <RegistryValue Root=\"HKCU\" Key=\"Software\\corvane\\Installer\\Folders\" Name=\"${value_name}\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\" />")
  append("${indent}  <CreateFolder />")
  append("${indent}  <RemoveFolder Id=\"rmf_${key}\" On=\"uninstall\" />")
  foreach(name IN LISTS files)
    if(rel STREQUAL "")
      set(path "${name}")
    else()
      set(path "${rel}/${name}")
    endif()
    string(MD5 file_key "file:${path}")
    xml_escape(name_xml "${name}")
    file(RELATIVE_PATH source "${BASE_DIR}" "${BUNDLE_DIR}/${path}")
    xml_escape(source_xml "${source}")
    append("${indent}  <File Id=\"fil_${file_key}\" Name=\"${name_xml}\" Source=\"${source_xml}\" />")
  endforeach()
  append("${indent}</Component>")
  set_property(GLOBAL APPEND PROPERTY wxs_components "cmp_${key}")

  foreach(name IN LISTS subfolders)
    if(rel STREQUAL "")
      set(path "${name}")
    else()
      set(path "${rel}/${name}")
    endif()
    string(MD5 dir_key "folder:${path}")
    xml_escape(name_xml "${name}")
    append("${indent}<Directory Id=\"dir_${dir_key}\" Name=\"${name_xml}\">")
    emit_folder("${path}" "${indent}  ")
    append("${indent}</Directory>")
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY wxs_text "")
set_property(GLOBAL PROPERTY wxs_components "")
append("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
append("<!-- Generated from the bundle by packaging/bundle_files.cmake. -->")
append("<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">")
append("  <Fragment>")
append("    <DirectoryRef Id=\"INSTALLDIR\">")
emit_folder("" "      ")
append("    </DirectoryRef>")
append("    <ComponentGroup Id=\"BundleFiles\">")
get_property(components GLOBAL PROPERTY wxs_components)
foreach(id IN LISTS components)
  append("      <ComponentRef Id=\"${id}\" />")
endforeach()
append("    </ComponentGroup>")
append("  </Fragment>")
append("</Wix>")

get_property(text GLOBAL PROPERTY wxs_text)
file(WRITE "${OUTPUT}" "${text}")
