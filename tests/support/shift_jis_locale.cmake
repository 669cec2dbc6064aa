# Shift-JIS is not among Debian's prebuilt locales: one CTest fixture builds
# it with localedef into FOLDER, for every test that reads names in it
# (FIXTURES_REQUIRED shift_jis_locale, LOCPATH=FOLDER). A test program run
# alone builds its own (shift_jis_locale.h).
function(frame2bmp_add_shift_jis_locale folder)
  add_test(NAME shift_jis_locale
    COMMAND sh -c "mkdir -p \"$1\" && localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS \"$1/ja_JP.SJIS\" </dev/null; test -f \"$1/ja_JP.SJIS/LC_CTYPE\""
            sh ${folder})
  set_tests_properties(shift_jis_locale PROPERTIES FIXTURES_SETUP shift_jis_locale)
endfunction()
