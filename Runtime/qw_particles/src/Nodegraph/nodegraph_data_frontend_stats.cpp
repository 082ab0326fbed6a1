/*
 * Holds the front end's name tables with their lookups, and the build statistics with their text
 * report. Names are stored with their length and compared by length first, through one linear
 * search shared by the tables. The statistics record starts with a run of integer counters that is
 * added up and printed as an array, so the field order, the static assertion and the format tables
 * must change together. The report is written line by line to a caller's sink, and the dump
 * function is that same report sent to the log.
 */
#include "ps_nodegraph_frontend_stats.h"
#include "ps_particles.h"

#include "kr_log.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
// sizeof counts the terminating zero, so one is taken off: "Internal" is stored with length 8.
// This works for string literals only, not for pointers.
#define QW_NAME(text)	{ text, sizeof(text) - 1 }
		const SFrontendName	kBaseNodeFieldNames[kBaseNodeFieldNameCount] =
		{
			QW_NAME("CustomName"), QW_NAME("Description"), QW_NAME("ExecStage"), QW_NAME("ExecFrequency"),
		};
		const SFrontendName	kInternalFieldCategory = QW_NAME("Internal");
		const SFrontendName	kPayloadExtractBuiltins[kPayloadExtractBuiltinCount] =
		{
			QW_NAME("extractPayloadElementB1"), QW_NAME("extractPayloadElementB2"), QW_NAME("extractPayloadElementB3"), QW_NAME("extractPayloadElementB4"),
			QW_NAME("extractPayloadElementI1"), QW_NAME("extractPayloadElementI2"), QW_NAME("extractPayloadElementI3"), QW_NAME("extractPayloadElementI4"),
			QW_NAME("extractPayloadElementF1"), QW_NAME("extractPayloadElementF2"), QW_NAME("extractPayloadElementF3"), QW_NAME("extractPayloadElementF4"),
			QW_NAME("extractPayloadElementO"),
		};
		const SFrontendName	kTransformBuiltins[kTransformBuiltinCount] =
		{
			QW_NAME("xform_l2l_f_masked"), QW_NAME("dxformdt_l2l_f_masked"), QW_NAME("xform_l2w_f_masked"), QW_NAME("dxformdt_l2w_f_masked"),
			QW_NAME("xform_w2l_f_masked"), QW_NAME("dxformdt_w2l_f_masked"), QW_NAME("xform_w2w_f_masked"), QW_NAME("dxformdt_w2w_f_masked"),
			QW_NAME("xform_l2l_d_masked"), QW_NAME("dxformdt_l2l_d_masked"), QW_NAME("xform_l2w_d_masked"), QW_NAME("dxformdt_l2w_d_masked"),
			QW_NAME("xform_w2l_d_masked"), QW_NAME("dxformdt_w2l_d_masked"), QW_NAME("xform_w2w_d_masked"), QW_NAME("dxformdt_w2w_d_masked"),
		};
#undef QW_NAME

		// Exact, case-sensitive match. Comparing lengths first keeps memcmp within both texts, and
		// an empty text never reaches memcmp, since its data pointer may be null.
		bool	SFrontendName::Equals(CStringView text) const
		{
			return text.Length() == m_Length && (m_Length == 0 || memcmp(text.Data(), m_Text, m_Length) == 0);
		}

		// Returns the index of the first equal name, or kInvalidIndex. Callers can use the index
		// as the entry's identity, so reordering a table changes what it returns.
		u32		FindFrontendName(TMemoryView<const SFrontendName> table, CStringView text)
		{
			for (u32 i = 0; i < table.Count(); ++i)
			{
				if (table[i].Equals(text))
					return i;
			}
			return kInvalidIndex;
		}

		// A field is skipped for either reason alone: its category is "Internal", whatever its
		// name, or its name is one of the base node fields, whatever its category.
		bool	IsSkippedBaseNodeField(CStringView name, CStringView category)
		{
			return kInternalFieldCategory.Equals(category) ||
				   FindFrontendName(TMemoryView<const SFrontendName>(kBaseNodeFieldNames), name) != kInvalidIndex;
		}

		// Guards the array access to the counters below. With 29 four-byte counters the last one
		// lies at offset 112 and the stage times start at 116; a field inserted, removed or
		// widened among them stops the build here.
		static_assert(offsetof(SFrontendStats, m_InstructionsFinalFull) == (kFrontendCounterCount - 1) * sizeof(s32) &&
					  offsetof(SFrontendStats, m_StageTimes) == kFrontendCounterCount * sizeof(s32), "counters lead the record");

		// Adds only the counters of other; the stage times and the total time stay as they are.
		void	SFrontendStats::Accumulate(const SFrontendStats &other)
		{
			// The 29 counters are the record's leading s32 fields, in order.
			s32			*to = &m_TotalNodes;
			const s32	*from = &other.m_TotalNodes;
			for (u32 i = 0; i < kFrontendCounterCount; ++i)
				to[i] += from[i];
		}

		namespace
		{
			// Line i prints counter i, so the order here must follow the first 24 fields of the
			// record.
			const char	*const	kNodeCounterFormats[24] =
			{
				"Total Graph nodes               %d",
				"    Inactive                    %d",
				"    Template                    %d",
				"    Script                      %d",
				"    Arithmetic                  %d",
				"    Compare                     %d",
				"    MathFunction                %d",
				"    Constant                    %d",
				"    Transform                   %d",
				"    Passthrough                 %d",
				"    SamplerData                 %d",
				"    Sampler                     %d",
				"    SpatialLayer                %d",
				"    Event                       %d",
				"    Debug                       %d",
				"    PartialDerivative           %d",
				"    Integral                    %d",
				"    RendererBillboard           %d",
				"    RendererRibbon              %d",
				"    RendererMesh                %d",
				"    RendererTriangle            %d",
				"    RendererDecal               %d",
				"    RendererLight               %d",
				"    RendererSound               %d",
			};
			// These go on where the node counters stop: entry 0 prints counter 24.
			const char	*const	kCountFormats[5] =
			{
				"AST nodes raw count             %d",
				"AST nodes final count           %d",
				"Instruction count (raw)         %d",
				"Instruction count (final once)  %d",
				"Instruction count (final full)  %d",
			};

			// The line is passed as an argument, not as the format, because report lines contain
			// percent signs and a graph name may too.
			void	LogLine(void *, const char *line)
			{
				CLog::Log(LogLevel_Info, Particles::LogClass(), "%s", line);
			}
		}

		// Sends the report to sink one line at a time, without line breaks. Every line is built in
		// the same stack buffer, so a sink that keeps a line must copy it. Lines are cut at 255
		// characters, which a long graph name can reach.
		void	WriteFrontendStatsReport(const SFrontendStats &stats, const char *graphName, FFrontendReportLine sink, void *user)
		{
			char		line[256];
			const s32	*counters = &stats.m_TotalNodes;
			snprintf(line, sizeof(line), "Nodegraph \"%s\" frontend compilation stats:", graphName != nullptr ? graphName : "UnnamedGraph");
			sink(user, line);
			// What is left of the total after the listed kinds. The total itself and the inactive
			// count, entries 0 and 1, are not subtracted: 10 nodes with 3 inactive, 2 templates
			// and 1 script leave 7.
			s32			other = counters[0];
			for (u32 i = 0; i < 24; ++i)
			{
				// Counters are plain ints: the difference wraps rather than overflows.
				if (i >= 2)
					other = s32(u32(other) - u32(counters[i]));
				snprintf(line, sizeof(line), kNodeCounterFormats[i], counters[i]);
				sink(user, line);
			}
			snprintf(line, sizeof(line), "    Other                       %d", other);
			sink(user, line);
			for (u32 i = 0; i < 5; ++i)
			{
				snprintf(line, sizeof(line), kCountFormats[i], counters[24 + i]);
				sink(user, line);
			}
			// Times are kept in seconds and printed in milliseconds.
			snprintf(line, sizeof(line), "Total build time                %.3f ms", double(stats.m_TotalTime) * 1000.0);
			sink(user, line);
			for (u32 stage = 0; stage < kFrontendStageCount; ++stage)
			{
				float	time = stats.m_StageTimes[stage];
				// Stages 1 and 10 show their sub-stages' times with their own.
				const u32	subFirst = stage == 1 ? 2 : stage == 10 ? 11 : 0;
				// The end is exclusive: stage 1 takes in 2 to 6 and stage 10 takes in 11 to 13.
				// For other stages both bounds are 0 and the loop does not run. As sub-stages also
				// get their own lines, the printed shares can add up to more than 100 %.
				const u32	subEnd = stage == 1 ? 7 : stage == 10 ? 14 : 0;
				for (u32 s = subFirst; s < subEnd; ++s)
					time += stats.m_StageTimes[s];
				// In single precision, like the record: 2.34 ms of 10 ms is
				// 23.3999996 %, whose tenths round to 234 there. A share over a
				// zero total has no value and prints as 0.0.
				float	share = stats.m_TotalTime > 0.0f ? time / stats.m_TotalTime * 100.0f : 0.0f;
				// The negated test catches NaN, for which every ordered comparison is false;
				// converting NaN to an integer below would be undefined.
				if (!(share >= 0.0f))	// NaN too
					share = 0.0f;
				if (share > 100.0f)
					share = 100.0f;
				// Integer tenths are cut, not rounded: 6.78 % becomes 67 and prints as 6.7.
				const s32	tenths = s32(share * 10.0f);
				char		name[64];
				// The indent is part of the name, so the padding to 27 characters keeps the
				// percentages of stages and sub-stages in one column.
				snprintf(name, sizeof(name), "%s%s", kFrontendStages[stage].m_Depth != 0 ? "    " : "", FrontendStageName(stage));
				snprintf(line, sizeof(line), "    %-27s%3d.%01d %% (%.3f ms)", name, tenths / 10, tenths % 10, double(time) * 1000.0);
				sink(user, line);
			}
		}

		void	DumpFrontendStats(const SFrontendStats &stats, const char *graphName)
		{
			WriteFrontendStatsReport(stats, graphName, &LogLine, nullptr);
		}
	}
}
