// Effect compiler switches: the one-line language of an effect bake
// configuration's "CompilerSwitches", applied to an SEffectBuildOptions.
//
// A line splits at blanks, tabs and line ends into tokens, applied in order
// (a later switch overrides an earlier one: "-O0 --ins-cse" leaves ins-cse
// on, "--ins-cse -O0" off). A token is a name, or a name, "=" and a value.
// Names match exactly, case included; a name may exist without and with an
// argument, and the token's form picks the entry. Every bad token is one
// error on the messages and makes the line fail; the others still apply:
//   "particle nodegraph compiler: unknown switch: \"<token>\""
//   "particle nodegraph compiler: switch \"<token>\" expects an argument"
//   "particle nodegraph compiler: switch \"<token>\" does not expect an argument"
//   "particle nodegraph compiler: switch \"<token>\" expects a value"      (nothing after "=")
//   "particle nodegraph compiler: switch \"<token>\": \"<value>\" is not an integer"
//   "particle nodegraph compiler: invalid value for switch \"<token>\""    (refused by the switch)
// Integers take an optional '-', decimal digits, or the 0x and 0b forms,
// and must be the whole value.
//
// The switches (a "--x" row also has its "--no-x", writing the flag 0):
//   -O0 -O1 -O2            SEffectBuildOptions::SetMode(0, 1, 2)
//   -O3                    mode 2 with the vrp limits and geo-passes doubled
//   -Wdisable -Winfo -Werror, -Idisable -Iwarning -Ierror
//                          the warning (information) class to -1, 0, 2 (-1, 1, 2)
//   -Wdisable= -Winfo= -Wforce= -Werror=, -Idisable= -Iforce= -Iwarning= -Ierror=
//                          one message code to -1, 0, 1, 2; a code of another
//                          class (below 1000 error, below 2000 warning, else
//                          information) warns "... switch \"%s\" expects %ss,
//                          got message ID=%d, which is a%s %s" and still applies
//   --sam-cfl --inl-attr --res-opt --res-dre, --ins-lsf -cpr -cfl
//   -cfl-aggressive -cse -dre -icb -vrp -dce -dce-aggressive, --sto-lsm -cfl
//   -csd -csr -rsr -usr -lsr -urr -fto -vrp, --pld-opt, --geo-dlr -ulr -plr
//   -vrp, --determinism    their flags
//   --user-debug           the no-user-debug flag, inverted
//   --ins-fcmpulps= --sto-vrp-changes= --sto-vrp-passes= --geo-vrp-changes=
//   --geo-vrp-passes= --geo-passes=
//                          their limits (negative or above 32 bits refused)
//   --no-geo-passes        the four geo flags and the three geo limits to 0
//   --determinism-mod=     the determinism modifier (any value, low 32 bits)
//   --remap-exec-freq=     four of l m h f (either case; levels 1 to 4),
//                          non-decreasing: the new levels of 1 to 4, level 0
//                          staying 0; the remap marker is set exactly for the
//                          identity (lmhf). Another length, letter or a
//                          decrease warns "... expects 4 character-code, ..."
//                          and is refused
//   --fx-visibility --fx-time-scale --fx-teleport
//                          their effect feature flags
//   --no-fx-spatial-layers --no-fx-event-portals, --no-fx-sampler-<kind>,
//   --no-fx-attrsampler-<kind> (animtrack audio curve eventstream image
//   imageatlas grid shape text vectorfield), --no-fx-renderer-<kind>
//   (billboard ribbon mesh triangle decal light sound)
//                          clear their feature flags (no positive form)
#pragma once

#include "ps_nodegraph_build_options.h"

#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CMessageStream;

	namespace CompilerSwitches
	{
		enum EArgument : s32
		{
			Argument_None = 0,
			Argument_Integer = 25,
			Argument_Text = -1,
		};

		// What a switch's handler is given.
		struct SContext
		{
			const char				*m_Name = nullptr;
			u32						m_NameLength = 0;
			SEffectBuildOptions		*m_Options = nullptr;
			CMessageStream			*m_Messages = nullptr;
			s64						m_Value = 0;			// integer switches
			const char				*m_Text = nullptr;		// the value text, after "="
			u32						m_TextLength = 0;
		};

		struct SSwitch;
		typedef bool	(*FHandler)(const SSwitch &entry, SContext &context);

		// One entry of the table: its name and argument, its handler and what
		// the handler writes (a flag or a limit of the options, a mode, a
		// severity class and level, a feature index).
		struct SSwitch
		{
			const char					*m_Name;
			u32							m_NameLength;
			s32							m_Argument;
			FHandler					m_Handler;
			bool SEffectBuildOptions::*	m_Flag;
			u32 SEffectBuildOptions::*	m_Limit;
			u32							m_Index;
			s32							m_Level;
		};

		// The 124 switches, in the order of the header comment.
		TMemoryView<const SSwitch>	Table();

		// The whole line; false when any token failed.
		bool	Parse(SEffectBuildOptions &options, CStringView text, CMessageStream &messages);
	}

	// True, changing nothing, for an empty text; otherwise the parse, its
	// messages on `messages` (discarded when null).
	bool	ApplyCompilerSwitches(SEffectBuildOptions &options, const CString &text, CMessageStream *messages);
	bool	ParseCompilerSwitches(SEffectBuildOptions &options, const CString &text, CMessageStream &messages);
}
