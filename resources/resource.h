// Resource and command ids shared by QVT.rc, the Win32 code and the tests.
// Plain #defines only: the resource compiler reads this file too.
//
// Ids are fixed by what is stored or exchanged with earlier versions of the
// program's resources; several controls of different dialogs share a number.
#ifndef QVT_RESOURCES_RESOURCE_H
#define QVT_RESOURCES_RESOURCE_H

// Main frame: menu bar, accelerators, toolbar and its bitmap, program icon.
#define IDR_MAINFRAME 128
// The popups of the tree, the tab strip and the disk list: NODE, TAB,
// HARDDISKIMAGE, in that order.
#define IDR_POPUP_MENUS 201
#define IDR_POPUP_NODE_INDEX 0
#define IDR_POPUP_TAB_INDEX 1
#define IDR_POPUP_HARDDISKIMAGE_INDEX 2
// Toolbar images at 32 x 30 per button, for screens above 96 DPI.
#define IDB_TOOLBAR_LARGE 218

// Tree icons and the power-state overlays.
#define IDI_NODE_LEAF 205
#define IDI_NODE_MIDDLE 206
#define IDI_NODE_ROOT 207
#define IDI_OVERLAY_POWERED_OFF 208
#define IDI_OVERLAY_SUSPENDED 209
#define IDI_OVERLAY_UNKNOWN 210

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_PROPERTY 202
#define IDD_OPTION 203
#define IDD_TAB_EDIT 204
#define IDD_INPUT_NEW_NAME 208
#define IDD_YES_NO 209
#define IDD_PROGRESS 210
#define IDD_HARD_DISK_EXECUTE_OPTION 211
#define IDD_SCREENSHOT 213
#define IDD_OPTION2 215
#define IDD_HARD_DISK_IMAGE_PROPERTY 216
#define IDD_FOLDER_INFO 217

// About dialog (100).
#define IDC_ABOUT_ICON 1000
#define IDC_ABOUT_PRODUCT 1001

// Node property dialog (202).
#define IDC_PROPERTY_TITLE 1000
#define IDC_PROPERTY_VMX_FILE 1002
#define IDC_PROPERTY_DISK_LIST 1003
#define IDC_PROPERTY_EXPLANATION 1004
#define IDC_PROPERTY_WINDOW_POSITION 1053
#define IDC_PROPERTY_WINDOW_X 1055
#define IDC_PROPERTY_WINDOW_Y 1056

// Options dialog (203).
#define IDC_OPTION_VMWARE_PLAYER 1005
#define IDC_OPTION_VMWARE_PLAYER_BROWSE 1006
#define IDC_OPTION_SECOND_EXECUTE 1007
#define IDC_OPTION_SECOND_EXECUTE_BROWSE 1008
#define IDC_OPTION_SECOND_EXECUTE_LEAF_ONLY 1011
#define IDC_OPTION_SECOND_EXECUTE_WARNING 1012
#define IDC_OPTION_SECOND_EXECUTE_NAME 1016
#define IDC_OPTION_CREATE_PROCESS 1029
#define IDC_OPTION_SHELL_EXECUTE 1030
#define IDC_OPTION_RENAME_VMX_EXTENSION 1031
#define IDC_OPTION_FILE_DELETE_ALLOW_UNDO 1032
#define IDC_OPTION_SET_DISPLAY_NAME 1033
#define IDC_OPTION_CREATE_INDEPENDENT_DISK_CHILD 1034
#define IDC_OPTION_PREFERENCES_INI 1035
#define IDC_OPTION_PREFERENCES_INI_BROWSE 1037
#define IDC_OPTION_PREVENT_FRAGMENT 1038

// Options 2 dialog (215): how paths are stored.
#define IDC_OPTION2_DAT_QVT_RELATIVE 1030
#define IDC_OPTION2_QVT_NODE_RELATIVE 1031
#define IDC_OPTION2_DAT_QVT_ABSOLUTE 1043
#define IDC_OPTION2_QVT_NODE_ABSOLUTE 1044

// Hard disk execution options (211).
#define IDC_HDD_EXECUTE1_LEAF_ONLY 1020
#define IDC_HDD_EXECUTE1_PATH 1021
#define IDC_HDD_EXECUTE1_BROWSE 1022
#define IDC_HDD_EXECUTE1_NAME 1024
#define IDC_HDD_EXECUTE2_PATH 1026
#define IDC_HDD_EXECUTE2_BROWSE 1027
#define IDC_HDD_EXECUTE2_LEAF_ONLY 1028
#define IDC_HDD_EXECUTE2_NAME 1030

// Child file name dialog (208).
#define IDC_NEW_NAME_SOURCE 1013
#define IDC_NEW_NAME_EDIT 1014

// Stop question (209): its icon and text.
#define IDC_YES_NO_ICON 1060
#define IDC_YES_NO_TEXT 1061

// Progress dialog (210).
#define IDC_PROGRESS_BAR 1017
#define IDC_PROGRESS_COUNTER 1018
#define IDC_PROGRESS_LINE1 1025
#define IDC_PROGRESS_LINE2 1026

// Screenshot window (213).
#define IDC_SCREENSHOT_PLACEHOLDER 1038
#define IDC_SCREENSHOT_FIT 1042

// Hard disk image property dialog (216).
#define IDC_HDD_PARENT_HINT 1047
#define IDC_HDD_PARENT_HINT_BROWSE 1048
#define IDC_HDD_TO_ABSOLUTE 1050
#define IDC_HDD_TO_RELATIVE 1052

// Folder information (217) and tab edit (204): the shared path-kind part,
// and the tab title.
#define IDC_TAB_EDIT_TITLE 1000
#define IDC_PATH_STORE_RELATIVE 1030
#define IDC_PATH_STORED_TEXT 1044
#define IDC_PATH_STORE_ABSOLUTE 1045
#define IDC_PATH_ABSOLUTE_TEXT 1046

// Child windows of the main frame and the document frames.
#define IDC_TREE_VIEW 100
#define IDC_TAB_VIEW 101
#define IDW_TOOLBAR 59392
#define IDW_STATUS_BAR 59393
#define IDW_REBAR 59395
// The menu bar's band, once the menu bar is a command bar.
#define IDW_COMMAND_BAR 59396

// Commands of the main menu.
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_VIEW_TOOLBAR 59392
#define ID_VIEW_STATUS_BAR 59393
#define ID_OPTION_OPTIONS 32775
#define ID_OPTION_PATH_KIND 32808
#define ID_OPTION_HARD_DISK_EXECUTE 32797
#define ID_OPTION_SHOW_SCREENSHOT 32804
#define ID_OPTION_READ_POWER_STATE 32806

// Commands of the node popup.
#define ID_NODE_DELETE 32773
#define ID_NODE_CREATE_CHILD 32774
#define ID_NODE_PROPERTY 32777
#define ID_NODE_RUN 32778
#define ID_NODE_SECOND_RUN 32784
#define ID_NODE_COPY_PATH 32789
#define ID_NODE_MERGE_INTO_PARENT 32791
#define ID_NODE_RELOAD_CONFIGURATION 32793
#define ID_NODE_CHECK_DISKS 32795
#define ID_NODE_INDEPENDENT_COPY 32799
#define ID_NODE_CHANGE_SETTINGS 32801
#define ID_NODE_FOLDER_INFO 32814
#define ID_NODE_MOVE_UP 32817
#define ID_NODE_MOVE_DOWN 32819
#define ID_NODE_MOVE_TOP 32821
#define ID_NODE_MOVE_BOTTOM 32823
// The hard-disk submenu's items, numbered from the first on.
#define ID_HARD_DISK_FIRST 41000
#define ID_HARD_DISK_LAST 42024

// Commands of the tab popup.
#define ID_TAB_CLOSE 32779
#define ID_TAB_EDIT 32780
#define ID_TAB_COPY_PATH 32790

// Commands of the disk-list popup in the property dialog.
#define ID_HARDDISKIMAGE_COPY_PATH 32787
#define ID_HARDDISKIMAGE_PROPERTY 32810

#endif
