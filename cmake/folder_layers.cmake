# Which folders of src/ each folder's code may include, one library per folder. The build links
# each library to exactly these, and the folder_layers test fails on an include outside them, so a
# circle between folders cannot come back. Widgets live in a folder's ui/ (its own library, above
# the folder's): <folder>/ui may use <folder>, whatever <folder> may use, and the ui/ of those.
#
#   core <- platform <- settings <- speech, cleanup <- dictation <- meetings, onboarding, community
#        <- dashboard <- shell;  settings <- updates <- dashboard
#
# platform sits below settings: settings name the push-to-talk key and keep API keys in the
# desktop's secret store, both platform vocabulary. platform/linux implements the interfaces of
# platform and of meetings (audio file reading, the meetings window's desktop services), so it
# sits above meetings and below shell, where the program wires it in.
set(VNT_FOLDER_LAYERS core platform settings updates speech cleanup dictation meetings onboarding community dashboard shell)
set(VNT_USES_core "")
set(VNT_USES_platform core)
set(VNT_USES_settings core platform)
set(VNT_USES_updates core platform settings)
set(VNT_USES_speech core platform settings whisper)
set(VNT_USES_cleanup core platform settings)
set(VNT_USES_dictation core platform settings speech cleanup)
set(VNT_USES_meetings core platform settings speech cleanup dictation)
set(VNT_USES_onboarding core platform settings speech cleanup dictation)
set(VNT_USES_community core platform settings speech cleanup dictation)
set(VNT_USES_dashboard core platform settings updates speech cleanup dictation meetings onboarding community)
set(VNT_USES_shell core platform settings updates speech cleanup dictation meetings onboarding community dashboard dictation_step)
set(VNT_USES_platform/linux core platform settings meetings)
# Programs and modules apart from the layers: the compositor's key-binding step is plain C++ of
# its own, the FFmpeg module speaks only the meetings' module interface, the engine knows nothing.
set(VNT_USES_whisper "")
set(VNT_USES_dictation_step "")
set(VNT_USES_ffmpeg_decoder meetings)
# The program's entry (shell/main.cpp) wires everything together, widgets and adapters included.
set(VNT_USES_program ${VNT_FOLDER_LAYERS} platform/linux dictation_step)
foreach(layer ${VNT_FOLDER_LAYERS})
  list(APPEND VNT_USES_program ${layer}/ui)
endforeach()

# Known exceptions, "<from> -> <to>": each would name an include edge against the table above that
# the code still has. There are none left, and the list stays empty.
set(VNT_FOLDER_LAYER_EXCEPTIONS)
