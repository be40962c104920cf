# SPDX-License-Identifier: GPL-3.0-or-later
#
# Qt's headers are most of what a compiler reads here: <QTest> alone takes
# three seconds a file, against a second for most of our own sources.
#
# The libraries are built from a few large files that each include a batch of
# sources, so the headers are read once a batch.
#
# A test is one file, so the tests read precompiled headers instead: each
# group of them parses its headers once, in one target, and the others reuse
# that. A group's targets must share compiler flags and Qt modules, or the
# compiler refuses the header (gcc warns under -Winvalid-pch, clang stops),
# which is why the groups follow the Qt modules. gcc's precompiled headers
# are large and cost a few tenths of a second to load, more than a small
# source of the libraries takes to read its own headers.

option(VORNAK_PCH "Precompile Qt's headers once for each group of tests" ON)
option(VORNAK_UNITY "Build the libraries from batches of their sources" ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# A backtrace needs file and line, not the variables. gcc spent more than a
# quarter of an optimised build with debug information writing out Qt's
# templates in full, so such a build keeps line tables only; a Debug build
# keeps everything.
option(VORNAK_LINE_TABLES "Line tables only as the debug information of RelWithDebInfo" ON)
if(VORNAK_LINE_TABLES)
    add_compile_options(
        $<$<CONFIG:RelWithDebInfo>:$<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>>)
endif()

# Thirty-odd programs link the libraries with their debug information; lld
# does that in a quarter of the time GNU ld takes.
option(VORNAK_LLD "Link with lld where it is installed" ON)
find_program(VORNAK_LLD_PROGRAM ld.lld)
mark_as_advanced(VORNAK_LLD_PROGRAM)
if(VORNAK_LLD AND VORNAK_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
endif()

set(VORNAK_PCH_CORE
    <QByteArray> <QByteArrayView> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash>
    <QList> <QRegularExpression> <QString> <QStringList> <QStringView> <QTextStream>
    <algorithm> <array> <cmath> <complex> <functional> <memory> <optional> <string> <vector>)

set(VORNAK_PCH_WIDGETS
    ${VORNAK_PCH_CORE}
    <QApplication> <QBuffer> <QClipboard> <QFileDialog> <QFont> <QFontMetrics> <QGroupBox>
    <QImage> <QLabel> <QLineEdit> <QMainWindow> <QMessageBox> <QMimeData> <QPainter>
    <QPlainTextEdit> <QPushButton> <QRadioButton> <QScrollBar> <QStyle> <QTimer> <QWidget>
    <QChart> <QChartView> <QLineSeries> <QValueAxis>)

set(VORNAK_PCH_TEST <QTest> <QTemporaryDir> <QProcess> <QRandomGenerator>)

# vornak_precompile(HOST <target> HEADERS <headers...>): the host parses them.
# vornak_precompile(REUSE <host> TARGETS <targets...>): the targets take the host's.
function(vornak_precompile)
    if(NOT VORNAK_PCH)
        return()
    endif()
    cmake_parse_arguments(PCH "" "HOST;REUSE" "HEADERS;TARGETS" ${ARGN})
    if(PCH_HOST)
        target_precompile_headers(${PCH_HOST} PRIVATE ${PCH_HEADERS})
    else()
        foreach(target IN LISTS PCH_TARGETS)
            target_precompile_headers(${target} REUSE_FROM ${PCH_REUSE})
        endforeach()
    endif()
endfunction()

# A target of no code of its own whose only work is a group's header, for
# groups whose members each have flags of their own.
function(vornak_add_pch_host name)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// The precompiled header's own translation unit.\n")
    endif()
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
