// Identifiers of the installer's resources: dialog templates, their
// controls and the string table. Shared by the resource script and the code,
// so that each number is written once.
#ifndef HAVLO_SETUP_RESOURCE_H
#define HAVLO_SETUP_RESOURCE_H

// Dialog templates.
#define IDD_LICENSE 101
#define IDD_INSTALL_DIR 102
#define IDD_BROWSE 103

// Controls of the licence and folder dialogs.
#define IDC_LICENSE_TEXT 1001
#define IDC_INSTALL_DIR 1002
#define IDC_BROWSE 1003

// Controls of the browse template that the old-style Open dialog expects
// (the values of <dlgs.h>: stc1..stc4, edt1, lst1, lst2, cmb1, cmb2, psh14,
// psh15, chx1).
#define IDC_OPEN_FOLDER_LABEL 1088
#define IDC_OPEN_TYPE_LABEL 1089
#define IDC_OPEN_NAME_LABEL 1090
#define IDC_OPEN_DRIVES_LABEL 1091
#define IDC_OPEN_NAME 1152
#define IDC_OPEN_FILE_LIST 1120
#define IDC_OPEN_FOLDER_LIST 1121
#define IDC_OPEN_TYPES 1136
#define IDC_OPEN_DRIVES 1137
#define IDC_OPEN_NETWORK 1037
#define IDC_OPEN_HELP 1038
#define IDC_OPEN_READ_ONLY 1040

// String table.
#define IDS_INSTALL 301
#define IDS_ASK_CREATE_DIR 302
#define IDS_INSTALL_ERROR 303
#define IDS_CANNOT_CREATE_DIR 304
#define IDS_NOT_A_DIR 305
#define IDS_BROWSE_TITLE 306
#define IDS_ERROR 307
#define IDS_COPY_FAILED 308
#define IDS_FATAL_ERROR 309
#define IDS_NO_LICENSE 310
#define IDS_SUCCESS 311
#define IDS_INSTALL_DONE 312
#define IDS_SERVICE_FAILED 313
#define IDS_UNINSTALL 316
#define IDS_ASK_UNINSTALL 317
#define IDS_UNINSTALL_PARTIAL 318
#define IDS_UNINSTALL_DONE 319
#define IDS_UNINSTALL_NO_RECORD 320
#define IDS_UNINSTALL_NO_MANAGER 321
#define IDS_UNINSTALL_NO_SERVICE 322
#define IDS_UNINSTALL_NOT_STOPPED 323
#define IDS_UNINSTALL_NOT_DELETED 324
#define IDS_UNUSABLE_DIR 325
#define IDS_DIR_NOT_FULL 326
#define IDS_DIR_TOO_LONG 327
#define IDS_DIR_BAD_CHARACTER 328
#define IDS_DIR_DEVICE_NAME 329
#define IDS_DIR_NO_OEM_FORM 330
#define IDS_DIR_HOLDS_FILE 331
#define IDS_COPY_FILE_FAILED 332
#define IDS_INSTALL_RESTART 333
#define IDS_UNINSTALL_RESTART 334
#define IDS_SETUP_BUSY 335
#define IDS_NOT_INSTALLED 336
#define IDS_NEWER_INSTALLED 337
#define IDS_SERVICE_NOT_STARTED 338

#endif
