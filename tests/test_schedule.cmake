# When ctest runs some of the discovered tests; it reads this once they
# are discovered, and ignores a name that is gone.

# Roughly how many seconds the longest of them take on a loaded machine,
# as their COST: in a build's first run, before ctest has timed them, they
# start first rather than last, where one of them would keep the whole run
# waiting.
set(nebula_test_costs
  "Seats.ThreePlayersPlayAYearEachAtHisOwnTerminalAndOneComesBack" 20
  "WindowedGame.TitleSetupAttackSaveAndQuitShowTheGamesCells" 25
  "TerminalScreen.CursorShowsOnlyWhileALineIsRead" 23
  "PlayedGame.TitleSetupEveryCommandYearEndSaveLoadAndQuit" 19
  "RecordedGame.PlayedInATerminalReplaysToTheSameScreenAndPassesACheck" 19
  "SeatsGuard.ASeatThatStopsReadingHoldsUpNobodyAndIsBroughtUpToDateAfter" 13
  "ResumeKills.AGameKilledAtAnyMomentResumesToTheYearsOfTheGamePlayedThrough" 11
  "TerminalScreen.GlyphsShowAndHiddenRowsStayHiddenOnEveryKindOfTerminal" 10
  "ReplayRun.ACheckDrawsNothingAndMeetsEveryReadAsAReplayOnAScreenDoes" 10
  "Seats.AJoinerInsideGnuScreenGetsBlackBlanksAndNarrowFormsWhereItDrawsThemWide" 9
  "SeatsGuard.SigtermEndsTheHostAtOnceWhileASeatDoesNotRead" 9
  "SavesInTrouble.FullDiskAndABlockedNameAreToldAndTheTerminalIsGivenBack" 8
  "Terminal.InsideGnuScreenBlanksStayBlackAndWideCharactersTakeTheirNarrowForms" 8)
foreach(hand RANGE 4)
  list(APPEND nebula_test_costs "Soak.RandomGamesKeepTheYearsInvariants/Hand${hand}  # GetParam() = ${hand}" 10)
endforeach()
while(nebula_test_costs)
  list(POP_FRONT nebula_test_costs name seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endwhile()
