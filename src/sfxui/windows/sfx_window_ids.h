// Control and dialog numbers shared by wrenlet.rc and the window code.
#pragma once

#define IDD_MAIN 100
#define IDD_PASSWORD 101
#define IDD_OVERWRITE 102
#define IDD_ABOUT 103

#define IDC_STATIC -1
#define IDC_PROMPT 1001
#define IDC_FOLDER_LABEL 1002
#define IDC_FOLDER 1003
#define IDC_MORE 1004
#define IDC_OVERWRITE 1005
#define IDC_METER 1006
#define IDC_ABOUT 1007
#define IDC_PASSWORD 1010
#define IDC_MASK 1011
#define IDC_QUESTION_ICON 1020
#define IDC_QUESTION 1021
#define IDC_NO_TO_ALL 1022
#define IDC_YES_TO_ALL 1023
#define IDC_PROGRAM_ICON 1030
#define IDC_HOMEPAGE 1031
#define IDC_EMAIL 1032
