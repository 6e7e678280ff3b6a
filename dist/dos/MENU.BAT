@ECHO OFF
REM Started by STARTPIC through MENU.INF: put your own program here.
ECHO The menu would start here; MENUDIR is %MENUDIR%.
