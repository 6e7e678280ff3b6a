# cmake -DINPUT=file -DOUTPUT=file -P dos_text.cmake: copies a text file with DOS line ends
# (CR LF). The sources keep plain line feeds, so that editors and diffs treat them as text.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
