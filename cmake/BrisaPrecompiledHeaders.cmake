# Precompiled Qt and standard headers: each kind of target (core, windows, core tests, window
# tests) parses them once, and the targets of that kind reuse the result.
option(BRISA_PCH "Precompile the Qt headers that every target includes" ON)

set(BRISA_PCH_CORE_HEADERS
  <QByteArray> <QDir> <QFile> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject>
  <QString> <QStringList> <QTimer> <QVariant>
  <functional> <map> <memory> <optional> <string> <vector>)
set(BRISA_PCH_GUI_HEADERS ${BRISA_PCH_CORE_HEADERS}
  <QBoxLayout> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QWidget>)
set(BRISA_PCH_TEST_HEADERS <QTemporaryDir> <gtest/gtest.h>)

# Gives `owner` its own precompiled headers (kind: core or gui; test adds the test headers) and
# lets every target in `users` reuse them.
function(brisa_precompiled_headers owner kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "TEST" "" "USERS")
  if(NOT BRISA_PCH)
    return()
  endif()
  if(kind STREQUAL "gui")
    set(headers ${BRISA_PCH_GUI_HEADERS})
  else()
    set(headers ${BRISA_PCH_CORE_HEADERS})
  endif()
  if(arg_TEST)
    list(APPEND headers ${BRISA_PCH_TEST_HEADERS})
  endif()
  target_precompile_headers(${owner} PRIVATE ${headers})
  foreach(user ${arg_USERS})
    target_precompile_headers(${user} REUSE_FROM ${owner})
  endforeach()
endfunction()
