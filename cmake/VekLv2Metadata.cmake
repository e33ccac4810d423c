# Finishes the LV2 description the GUI library writes into the bundle
# (dsp.ttl), for what its writer cannot say:
# - the maintainer's address as a mailto: URI and the licence;
# - the audio ports named as the VST 2.4 build names its pins ("Main L",
#   "Aux 1 R", "Input L"); their symbols stay, as hosts store those;
# - parameters without a use ("Unused N") marked as not for automation.
# Usage: cmake -DBUNDLE=<bundle folder> -DLICENSE=<uri> -P VekLv2Metadata.cmake

if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl")
  message(FATAL_ERROR "VekLv2Metadata: no dsp.ttl in '${BUNDLE}'")
endif()
file(READ "${BUNDLE}/dsp.ttl" ttl)

string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")
if(LICENSE AND NOT ttl MATCHES "doap:license")
  string(REGEX REPLACE "(\tdoap:name \"[^\"]*\" ;\n)" "\\1\tdoap:license <${LICENSE}> ;\n" ttl "${ttl}")
endif()

foreach(channel RANGE 1 34)
  math(EXPR pair "(${channel} - 1) / 2")
  math(EXPR side "(${channel} - 1) % 2")
  if(side EQUAL 0)
    set(letter L)
  else()
    set(letter R)
  endif()
  if(pair EQUAL 0)
    set(name "Main ${letter}")
  else()
    set(name "Aux ${pair} ${letter}")
  endif()
  string(REPLACE "lv2:name \"Audio Out ${channel}\" ;" "lv2:name \"${name}\" ;" ttl "${ttl}")
endforeach()
string(REPLACE "lv2:name \"Audio In 1\" ;" "lv2:name \"Input L\" ;" ttl "${ttl}")
string(REPLACE "lv2:name \"Audio In 2\" ;" "lv2:name \"Input R\" ;" ttl "${ttl}")

string(REGEX REPLACE "(\trdfs:label \"Unused [0-9]+\" ;\n)" "\\1\tlv2:portProperty pprop:notAutomatic ;\n" ttl "${ttl}")

file(WRITE "${BUNDLE}/dsp.ttl" "${ttl}")
