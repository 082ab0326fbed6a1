// The effect compiler switch table, its handlers and the line parser.
#include "RivudIrede_CompilerSwitches.h"

#include "kr_message_stream.h"
#include "kr_number_parse.h"

#include <string>

namespace Flarewisp
{
	namespace CompilerSwitches
	{
		namespace
		{
			typedef SEffectBuildOptions	SOptions;
			typedef SCompilerMessageLevels	SLevels;

			// Goes in front of every warning and error raised below, by the handlers and by
			// ApplyToken alike.
			const char	kPrefix[] = "particle nodegraph compiler: ";

			//------------------------------------------------------------------------
			// Handlers

			bool	SetMode(const SSwitch &e, SContext &c)
			{
				// The mode number comes from the table row, so "-O0", "-O1" and "-O2" share this
				// handler and differ only in m_Index.
				c.m_Options->SetMode(e.m_Index);
				return true;
			}

			// Serves "-O3", which is mode 2 with five of its limits doubled; the row itself
			// carries no data, so the first parameter is unused.
			bool	SetModeDoubled(const SSwitch &, SContext &c)
			{
				SOptions	&o = *c.m_Options;
				o.SetMode(2);
				// Doubles in place whatever SetMode(2) has left in these limits, so it has to come
				// after that call. A later "--geo-passes=3" still replaces the doubled number,
				// because tokens apply from left to right.
				for (u32 SOptions::*limit : { &SOptions::m_StoVrpChanges, &SOptions::m_StoVrpPasses, &SOptions::m_GeoVrpChanges, &SOptions::m_GeoVrpPasses, &SOptions::m_GeoPasses })
					o.*limit *= 2;
				return true;
			}

			// Changes the level of a whole severity class. The row gives the class in m_Index and
			// its new level in m_Level: "-Werror" passes Warning and 2, "-Idisable" passes Info
			// and -1.
			bool	SetClassLevel(const SSwitch &e, SContext &c)
			{
				c.m_Options->m_MessageLevels.SetSeverityLevel(s32(e.m_Index), e.m_Level);
				return true;
			}

			// Changes the level of a single message, whose code is the switch's value:
			// "-Werror=12" gives code 12 the level 2. Here m_Index is only the class the switch is
			// meant for, and serves to check the code against.
			bool	SetCodeLevel(const SSwitch &e, SContext &c)
			{
				// The range is tested before the value is narrowed to 32 bits; without this,
				// 4294967296 would wrap round and silently address code 0.
				if (c.m_Value < 0 || c.m_Value > s64(0xFFFFFFFFu))
					return false;
				const u32	code = u32(c.m_Value);
				const s32	codeClass = SLevels::DefaultLevelForCode(code);
				// A code whose default class differs from the switch's brings a warning, not a
				// failure: the requested level is still applied below.
				if (codeClass != s32(e.m_Index))
				{
					// Indexed by the code's default level, so the names must stay in level order:
					// 0 info, 1 warning, 2 error.
					static const char	*kClassNames[] = { "info", "warning", "error" };
					// Two names are enough, since the CodeLevel rows of the table use only the
					// Warning and Info classes.
					const char	*wanted = e.m_Index == SLevels::Warning ? "warning" : "info";
					c.m_Messages->Warning("%sswitch \"%.*s\" expects %ss, got message ID=%d, which is a%s %s", kPrefix, int(c.m_NameLength), c.m_Name,
										  wanted, s32(code), codeClass == SLevels::Warning ? "" : "n", kClassNames[codeClass]);
				}
				// A refusal by SetCodeLevel is passed on, and ApplyToken turns it into an "invalid
				// value" error.
				return c.m_Options->m_MessageLevels.SetCodeLevel(code, e.m_Level);
			}

			// One handler for the on/off switches: the row names the member to write and the value
			// to give it. The value comes from m_Level, not from a "--no-" prefix, which matters
			// for "--user-debug": it writes false into m_NoUserDebug.
			bool	SetFlag(const SSwitch &e, SContext &c)
			{
				c.m_Options->*e.m_Flag = e.m_Level != 0;
				return true;
			}

			// Stores an integer argument through the row's member pointer. Zero and 4294967295 are
			// accepted; -1 and 4294967296 are refused, and the option then keeps its former value.
			bool	SetLimit(const SSwitch &e, SContext &c)
			{
				if (c.m_Value < 0 || c.m_Value > s64(0xFFFFFFFFu))
					return false;
				c.m_Options->*e.m_Limit = u32(c.m_Value);
				return true;
			}

			// Unlike SetLimit, takes an integer of either sign and keeps its low 32 bits, so it
			// cannot fail: -1 is stored as 4294967295.
			bool	SetAnyValue(const SSwitch &e, SContext &c)
			{
				c.m_Options->*e.m_Limit = u32(u64(c.m_Value));
				return true;
			}

			// Turns off the four geo flags and zeroes the three geo limits together. It is no
			// lock: a "--geo-dlr" further along the line turns that flag on again.
			bool	ClearGeoPasses(const SSwitch &, SContext &c)
			{
				SOptions	&o = *c.m_Options;
				o.m_GeoDlr = o.m_GeoUlr = o.m_GeoPlr = o.m_GeoVrp = false;
				o.m_GeoVrpChanges = o.m_GeoVrpPasses = o.m_GeoPasses = 0;
				return true;
			}

			// m_Index is a SamplerIndex value from the row and must lie within m_FxSamplers, as no
			// bound is checked here. The table has no switch that turns a sampler back on.
			bool	ClearSampler(const SSwitch &e, SContext &c)
			{
				c.m_Options->m_FxSamplers[e.m_Index] = false;
				return true;
			}

			// Uses the same SamplerIndex values as ClearSampler, but on a separate array, so a
			// sampler kind and its attribute sampler are switched off independently.
			bool	ClearAttributeSampler(const SSwitch &e, SContext &c)
			{
				c.m_Options->m_FxAttributeSamplers[e.m_Index] = false;
				return true;
			}

			// Same scheme with RendererIndex values; the two index sets must not be mixed up in
			// the table, since both arrive as a plain u32.
			bool	ClearRenderer(const SSwitch &e, SContext &c)
			{
				c.m_Options->m_FxRenderers[e.m_Index] = false;
				return true;
			}

			// Reads one letter per execution level and stores the level it maps to. "llmf" gives
			// entries 1 to 4 the values 1, 1, 2, 4, which is accepted; "mlhf" gives 2, 1, 3, 4 and
			// is refused because the second value falls below the first.
			bool	RemapExecFrequency(const SSwitch &, SContext &c)
			{
				SOptions	&o = *c.m_Options;
				// Starts from the identity, so nothing of an earlier "--remap-exec-freq" survives,
				// and entry 0, which has no letter, keeps mapping to 0.
				for (u32 i = 0; i < SOptions::kExecFrequencyCount; ++i)
					o.m_ExecFrequencyRemap[i] = i;
				// One letter for each entry but the first. A wrong length skips both the letter
				// loop and the order check and goes straight to the warning.
				bool	ok = c.m_TextLength == SOptions::kExecFrequencyCount - 1;
				for (u32 i = 0; ok && i < c.m_TextLength; ++i)
				{
					// Setting bit 0x20 folds ASCII capitals to lower case, so "LMHF" reads the
					// same as "lmhf".
					const char	letter = char(c.m_Text[i] | 0x20);
					// Zero marks an unknown letter and ends the loop through ok.
					const u32	level = letter == 'l' ? 1 : letter == 'm' ? 2 : letter == 'h' ? 3 : letter == 'f' ? 4 : 0;
					ok = level != 0;
					if (ok)
						o.m_ExecFrequencyRemap[i + 1] = level;
				}
				if (ok)
				{
					bool	identity = true;
					for (u32 i = 1; i < SOptions::kExecFrequencyCount; ++i)
					{
						identity &= o.m_ExecFrequencyRemap[i] == i;
						// Each level must be at least as high as the one before it; equal
						// neighbours are allowed.
						ok &= o.m_ExecFrequencyRemap[i] >= o.m_ExecFrequencyRemap[i - 1];
					}
					o.m_RemapExecFrequency = identity;
				}
				if (!ok)
				{
					c.m_Messages->Warning("%sswitch \"%.*s\" expects 4 character-code, each character being one of 'lmhf', in specific orders. Please refer to the online documentation",
										  kPrefix, int(c.m_NameLength), c.m_Name);
				}
				return ok;
			}

			//------------------------------------------------------------------------
			// The table

			constexpr SSwitch	Entry(const char *name, s32 argument, FHandler handler, bool SOptions::*flag = nullptr, u32 SOptions::*limit = nullptr, u32 index = 0, s32 level = 0)
			{
				// The length is stored with the name so that ApplyToken can compare lengths before
				// it compares bytes. Name a literal or other static text here: the row keeps only
				// the pointer.
				return SSwitch{ name, u32(std::char_traits<char>::length(name)), argument, handler, flag, limit, index, level };
			}
			constexpr SSwitch	Mode(const char *name, u32 mode) { return Entry(name, Argument_None, &SetMode, nullptr, nullptr, mode); }
			// The class travels in the unsigned m_Index and is cast back to s32 by the handlers,
			// while the level needs the signed m_Level because -1 is a valid level.
			constexpr SSwitch	ClassLevel(const char *name, s32 severityClass, s32 level) { return Entry(name, Argument_None, &SetClassLevel, nullptr, nullptr, u32(severityClass), level); }
			constexpr SSwitch	CodeLevel(const char *name, s32 severityClass, s32 level) { return Entry(name, Argument_Integer, &SetCodeLevel, nullptr, nullptr, u32(severityClass), level); }
			constexpr SSwitch	Flag(const char *name, bool SOptions::*flag, bool value) { return Entry(name, Argument_None, &SetFlag, flag, nullptr, 0, value ? 1 : 0); }
			constexpr SSwitch	Limit(const char *name, u32 SOptions::*limit) { return Entry(name, Argument_Integer, &SetLimit, nullptr, limit); }
			constexpr SSwitch	Kind(const char *name, FHandler handler, u32 index) { return Entry(name, Argument_None, handler, nullptr, nullptr, index); }

			constexpr s32	W = SLevels::Warning, I = SLevels::Info;
			typedef SOptions	O;

			// A name may have two rows, one without an argument and one with: "-Werror" acts on
			// the class, "-Werror=12" on one code. "-Wforce" and "-Iforce" have only the second
			// form. To add a switch, add a row with a fitting handler; the parser needs no change.
			const SSwitch	kTable[] =
			{
				Mode("-O0", 0), Mode("-O1", 1), Mode("-O2", 2), Entry("-O3", Argument_None, &SetModeDoubled),
				ClassLevel("-Wdisable", W, -1), ClassLevel("-Winfo", W, 0), ClassLevel("-Werror", W, 2),
				ClassLevel("-Idisable", I, -1), ClassLevel("-Iwarning", I, 1), ClassLevel("-Ierror", I, 2),
				CodeLevel("-Wdisable", W, -1), CodeLevel("-Winfo", W, 0), CodeLevel("-Wforce", W, 1), CodeLevel("-Werror", W, 2),
				CodeLevel("-Idisable", I, -1), CodeLevel("-Iforce", I, 0), CodeLevel("-Iwarning", I, 1), CodeLevel("-Ierror", I, 2),
				Flag("--sam-cfl", &O::m_SamCfl, true), Flag("--no-sam-cfl", &O::m_SamCfl, false),
				Flag("--inl-attr", &O::m_InlAttr, true), Flag("--no-inl-attr", &O::m_InlAttr, false),
				Flag("--user-debug", &O::m_NoUserDebug, false), Flag("--no-user-debug", &O::m_NoUserDebug, true),
				Flag("--res-opt", &O::m_ResOpt, true), Flag("--no-res-opt", &O::m_ResOpt, false),
				Flag("--res-dre", &O::m_ResDre, true), Flag("--no-res-dre", &O::m_ResDre, false),
				Flag("--ins-lsf", &O::m_InsLsf, true), Flag("--no-ins-lsf", &O::m_InsLsf, false),
				Flag("--ins-cpr", &O::m_InsCpr, true), Flag("--no-ins-cpr", &O::m_InsCpr, false),
				Flag("--ins-cfl", &O::m_InsCfl, true), Flag("--no-ins-cfl", &O::m_InsCfl, false),
				Flag("--ins-cfl-aggressive", &O::m_InsCflAggressive, true), Flag("--no-ins-cfl-aggressive", &O::m_InsCflAggressive, false),
				Flag("--ins-cse", &O::m_InsCse, true), Flag("--no-ins-cse", &O::m_InsCse, false),
				Flag("--ins-dre", &O::m_InsDre, true), Flag("--no-ins-dre", &O::m_InsDre, false),
				Flag("--ins-icb", &O::m_InsIcb, true), Flag("--no-ins-icb", &O::m_InsIcb, false),
				Flag("--ins-vrp", &O::m_InsVrp, true), Flag("--no-ins-vrp", &O::m_InsVrp, false),
				Flag("--ins-dce", &O::m_InsDce, true), Flag("--no-ins-dce", &O::m_InsDce, false),
				Flag("--ins-dce-aggressive", &O::m_InsDceAggressive, true), Flag("--no-ins-dce-aggressive", &O::m_InsDceAggressive, false),
				Limit("--ins-fcmpulps", &O::m_InsFcmpUlps),
				Flag("--sto-lsm", &O::m_StoLsm, true), Flag("--no-sto-lsm", &O::m_StoLsm, false),
				Flag("--sto-cfl", &O::m_StoCfl, true), Flag("--no-sto-cfl", &O::m_StoCfl, false),
				Flag("--sto-csd", &O::m_StoCsd, true), Flag("--no-sto-csd", &O::m_StoCsd, false),
				Flag("--sto-csr", &O::m_StoCsr, true), Flag("--no-sto-csr", &O::m_StoCsr, false),
				Flag("--sto-rsr", &O::m_StoRsr, true), Flag("--no-sto-rsr", &O::m_StoRsr, false),
				Flag("--sto-usr", &O::m_StoUsr, true), Flag("--no-sto-usr", &O::m_StoUsr, false),
				Flag("--sto-lsr", &O::m_StoLsr, true), Flag("--no-sto-lsr", &O::m_StoLsr, false),
				Flag("--sto-urr", &O::m_StoUrr, true), Flag("--no-sto-urr", &O::m_StoUrr, false),
				Flag("--sto-fto", &O::m_StoFto, true), Flag("--no-sto-fto", &O::m_StoFto, false),
				Flag("--sto-vrp", &O::m_StoVrp, true), Flag("--no-sto-vrp", &O::m_StoVrp, false),
				Limit("--sto-vrp-changes", &O::m_StoVrpChanges), Limit("--sto-vrp-passes", &O::m_StoVrpPasses),
				Flag("--pld-opt", &O::m_PldOpt, true), Flag("--no-pld-opt", &O::m_PldOpt, false),
				Flag("--geo-dlr", &O::m_GeoDlr, true), Flag("--no-geo-dlr", &O::m_GeoDlr, false),
				Flag("--geo-ulr", &O::m_GeoUlr, true), Flag("--no-geo-ulr", &O::m_GeoUlr, false),
				Flag("--geo-plr", &O::m_GeoPlr, true), Flag("--no-geo-plr", &O::m_GeoPlr, false),
				Flag("--geo-vrp", &O::m_GeoVrp, true), Flag("--no-geo-vrp", &O::m_GeoVrp, false),
				Limit("--geo-vrp-changes", &O::m_GeoVrpChanges), Limit("--geo-vrp-passes", &O::m_GeoVrpPasses), Limit("--geo-passes", &O::m_GeoPasses),
				Entry("--no-geo-passes", Argument_None, &ClearGeoPasses),
				Entry("--remap-exec-freq", Argument_Text, &RemapExecFrequency),
				Flag("--determinism", &O::m_Determinism, true), Flag("--no-determinism", &O::m_Determinism, false),
				Entry("--determinism-mod", Argument_Integer, &SetAnyValue, nullptr, &O::m_DeterminismMod),
				Flag("--fx-visibility", &O::m_FxVisibility, true), Flag("--no-fx-visibility", &O::m_FxVisibility, false),
				Flag("--fx-time-scale", &O::m_FxTimeScale, true), Flag("--no-fx-time-scale", &O::m_FxTimeScale, false),
				Flag("--fx-teleport", &O::m_FxTeleport, true), Flag("--no-fx-teleport", &O::m_FxTeleport, false),
				Flag("--no-fx-spatial-layers", &O::m_FxSpatialLayers, false), Flag("--no-fx-event-portals", &O::m_FxEventPortals, false),
				Kind("--no-fx-sampler-animtrack", &ClearSampler, O::SamplerIndex_AnimTrack), Kind("--no-fx-sampler-audio", &ClearSampler, O::SamplerIndex_Audio),
				Kind("--no-fx-sampler-curve", &ClearSampler, O::SamplerIndex_Curve), Kind("--no-fx-sampler-eventstream", &ClearSampler, O::SamplerIndex_EventStream),
				Kind("--no-fx-sampler-image", &ClearSampler, O::SamplerIndex_Image), Kind("--no-fx-sampler-imageatlas", &ClearSampler, O::SamplerIndex_ImageAtlas),
				Kind("--no-fx-sampler-grid", &ClearSampler, O::SamplerIndex_Grid), Kind("--no-fx-sampler-shape", &ClearSampler, O::SamplerIndex_Shape),
				Kind("--no-fx-sampler-text", &ClearSampler, O::SamplerIndex_Text), Kind("--no-fx-sampler-vectorfield", &ClearSampler, O::SamplerIndex_VectorField),
				Kind("--no-fx-attrsampler-animtrack", &ClearAttributeSampler, O::SamplerIndex_AnimTrack), Kind("--no-fx-attrsampler-audio", &ClearAttributeSampler, O::SamplerIndex_Audio),
				Kind("--no-fx-attrsampler-curve", &ClearAttributeSampler, O::SamplerIndex_Curve), Kind("--no-fx-attrsampler-eventstream", &ClearAttributeSampler, O::SamplerIndex_EventStream),
				Kind("--no-fx-attrsampler-image", &ClearAttributeSampler, O::SamplerIndex_Image), Kind("--no-fx-attrsampler-imageatlas", &ClearAttributeSampler, O::SamplerIndex_ImageAtlas),
				Kind("--no-fx-attrsampler-grid", &ClearAttributeSampler, O::SamplerIndex_Grid), Kind("--no-fx-attrsampler-shape", &ClearAttributeSampler, O::SamplerIndex_Shape),
				Kind("--no-fx-attrsampler-text", &ClearAttributeSampler, O::SamplerIndex_Text), Kind("--no-fx-attrsampler-vectorfield", &ClearAttributeSampler, O::SamplerIndex_VectorField),
				Kind("--no-fx-renderer-billboard", &ClearRenderer, O::RendererIndex_Billboard), Kind("--no-fx-renderer-ribbon", &ClearRenderer, O::RendererIndex_Ribbon),
				Kind("--no-fx-renderer-mesh", &ClearRenderer, O::RendererIndex_Mesh), Kind("--no-fx-renderer-triangle", &ClearRenderer, O::RendererIndex_Triangle),
				Kind("--no-fx-renderer-decal", &ClearRenderer, O::RendererIndex_Decal), Kind("--no-fx-renderer-light", &ClearRenderer, O::RendererIndex_Light),
				Kind("--no-fx-renderer-sound", &ClearRenderer, O::RendererIndex_Sound),
			};
			// Catches a row lost or added by accident; the number has to be changed along with the
			// table.
			static_assert(sizeof(kTable) / sizeof(kTable[0]) == 124);

			// Line breaks count as blanks, so a switch text may run over several lines.
			bool	IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

			// One token; false (with its error) when it failed.
			bool	ApplyToken(SOptions &options, const char *token, u32 length, CMessageStream &messages)
			{
				// The name ends at the first '=', and any later '=' belongs to the value.
				u32	nameLength = 0;
				while (nameLength < length && token[nameLength] != '=')
					++nameLength;
				const bool	hasValue = nameLength < length;
				const SSwitch	*entry = nullptr;
				bool			named = false;
				// The search goes on past a row whose name fits but whose argument form does not,
				// as the other form may follow. The flag named remembers such a row, to tell a
				// misused switch from an unknown one.
				for (const SSwitch &s : kTable)
				{
					if (s.m_NameLength != nameLength || memcmp(s.m_Name, token, nameLength) != 0)
						continue;
					named = true;
					// True when the row and the token agree: no argument wanted and none given, or
					// one wanted and one given. The bare "-Werror" therefore takes the class row
					// and "-Werror=12" the code row.
					if ((s.m_Argument == Argument_None) != hasValue)
					{
						entry = &s;
						break;
					}
				}
				const int	tokenLength = int(length);
				if (entry == nullptr)
				{
					if (!named)
						messages.Error("%sunknown switch: \"%.*s\"", kPrefix, tokenLength, token);
					else
						messages.Error("%sswitch \"%.*s\" %s an argument", kPrefix, tokenLength, token, hasValue ? "does not expect" : "expects");
					return false;
				}
				SContext	context;
				// Handlers get the table's name, which leaves out "=value", for use in their own
				// warnings.
				context.m_Name = entry->m_Name;
				context.m_NameLength = entry->m_NameLength;
				context.m_Options = &options;
				context.m_Messages = &messages;
				if (entry->m_Argument != Argument_None)
				{
					context.m_Text = token + nameLength + 1;
					context.m_TextLength = length - nameLength - 1;
					const int	valueLength = int(context.m_TextLength);
					// "--geo-passes=" ends here, whereas "--geo-passes" without '=' finds no row
					// and gets the "expects an argument" error above.
					if (context.m_TextLength == 0)
					{
						messages.Error("%sswitch \"%.*s\" expects a value", kPrefix, tokenLength, token);
						return false;
					}
					if (entry->m_Argument == Argument_Integer)
					{
						// The number parser reads up to a terminator.
						const CString	value = CString::FromBuffer(context.m_Text, context.m_TextLength);
						SParsedNumber	number;
						// The parser must consume the whole value, or "12abc" would pass as 12,
						// and the result must also report itself as an integer.
						if (Strings::ParseDouble(value.Str(), &number, false) != context.m_TextLength || !number.IsInteger())
						{
							messages.Error("%sswitch \"%.*s\": \"%.*s\" is not an integer", kPrefix, tokenLength, token, valueLength, context.m_Text);
							return false;
						}
						context.m_Value = number.m_Integer;
					}
				}
				// A handler says only yes or no, so the error is raised here; it follows any
				// warning the handler has already issued.
				if (!entry->m_Handler(*entry, context))
				{
					messages.Error("%sinvalid value for switch \"%.*s\"", kPrefix, tokenLength, token);
					return false;
				}
				return true;
			}
		}

		// The view refers to the static table, so it stays valid after the call and owns nothing.
		TMemoryView<const SSwitch>	Table()
		{
			return TMemoryView<const SSwitch>(kTable, u32(sizeof(kTable) / sizeof(kTable[0])));
		}

		// Applies the tokens from left to right, so with "--ins-cse --no-ins-cse" the flag ends up
		// false. A text that is empty or all blanks succeeds.
		bool	Parse(SEffectBuildOptions &options, CStringView text, CMessageStream &messages)
		{
			bool		ok = true;
			const char	*p = text.Data();
			const u32	length = text.Length();
			for (u32 i = 0; i < length; )
			{
				if (IsBlank(p[i]))
				{
					++i;
					continue;
				}
				u32	end = i;
				while (end < length && !IsBlank(p[end]))
					++end;
				// Parsing goes on after a bad token, so that one run reports every error. The good
				// tokens stay applied even when the result is false; a caller who wants all or
				// nothing must work on a copy of the options.
				ok &= ApplyToken(options, p + i, end - i, messages);
				i = end;
			}
			return ok;
		}
	}

	bool	ParseCompilerSwitches(SEffectBuildOptions &options, const CString &text, CMessageStream &messages)
	{
		return CompilerSwitches::Parse(options, text.View(), messages);
	}

	// Same parse for callers who may have no message stream; the result still tells them whether a
	// token failed.
	bool	ApplyCompilerSwitches(SEffectBuildOptions &options, const CString &text, CMessageStream *messages)
	{
		if (text.Empty())
			return true;
		if (messages != nullptr)
			return ParseCompilerSwitches(options, text, *messages);
		// The parser needs a stream to write to, so a local one takes the messages and drops them
		// on return.
		CMessageStream	discarded;
		return ParseCompilerSwitches(options, text, discarded);
	}
}
