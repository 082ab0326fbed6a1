// The front end's statistics report and its constant name tables.
//
// The report prints one build's SFrontendStats: the node counters, the
// syntax-tree and instruction counts, the total time and one line per stage
// with its share of the total (a stage's line includes its sub-stages). It
// serves diagnostics on request; no build step prints it.
//
// The name tables are texts with their lengths, built into the library and
// compared by length, then bytes: the base node fields that the export-node
// comparison skips, the payload-extraction built-ins (the index is the
// element type) and the transform built-ins.
#pragma once
#include "ps_nodegraph_build_records.h"

#include "kr_memoryviews.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Receives one report line (without a line break).
		typedef void	(*FFrontendReportLine)(void *user, const char *line);

		// The report's lines, in order, to `sink`. A null name prints as "UnnamedGraph".
		void	WriteFrontendStatsReport(const SFrontendStats &stats, const char *graphName, FFrontendReportLine sink, void *user);
		// The report to the log, one INFO line per call, class "Particles".
		void	DumpFrontendStats(const SFrontendStats &stats, const char *graphName);

		struct SFrontendName
		{
			const char	*m_Text;
			u32			m_Length;
			bool		Equals(CStringView text) const;
		};

		// "CustomName", "Description", "ExecStage", "ExecFrequency", then the
		// field category "Internal".
		static constexpr u32	kBaseNodeFieldNameCount = 4;
		extern const SFrontendName	kBaseNodeFieldNames[kBaseNodeFieldNameCount];
		extern const SFrontendName	kInternalFieldCategory;
		// "extractPayloadElementB1" .. "B4", "I1" .. "I4", "F1" .. "F4", "O".
		static constexpr u32	kPayloadExtractBuiltinCount = 13;
		extern const SFrontendName	kPayloadExtractBuiltins[kPayloadExtractBuiltinCount];
		// "xform_l2l_f_masked", "dxformdt_l2l_f_masked", ... over l2l, l2w,
		// w2l, w2w, then the same in double precision ("_d_").
		static constexpr u32	kTransformBuiltinCount = 16;
		extern const SFrontendName	kTransformBuiltins[kTransformBuiltinCount];

		// The entry's index in `table`, or the invalid index.
		u32		FindFrontendName(TMemoryView<const SFrontendName> table, CStringView text);
		// Whether the comparison of export nodes skips a field of this name
		// and category: every "Internal" field and the four base fields.
		bool	IsSkippedBaseNodeField(CStringView name, CStringView category);
	}
}
