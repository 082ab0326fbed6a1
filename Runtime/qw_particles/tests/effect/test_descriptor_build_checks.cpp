// The checks a graph layer's build makes on the front end's answer, over
// hand-made inputs: a stage table without a rate-once program (refused and
// logged even after a reported success), the layer node's prewarm choice, and
// the fields the renderers read (a missing stream reported once per pin).
#include "descriptor_build_checks.h"

#include "ps_test_scope.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_renderer_descriptions.h"
#include "ps_descriptor.h"

#include "cp_ir_module.h"
#include "cp_message_stream.h"
#include "kr_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Gathers the lines of the particles log class as "level:text", so that a test can compare the
	// whole output with an expected list. Lines of other log classes are dropped, which keeps
	// unrelated logging from upsetting the comparison.
	class CParticlesLog : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			// Held across the push, so that notifications arriving on several threads cannot
			// corrupt the vector.
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	// Picks the texts that carry one message code and keeps them in stream order, so a comparison
	// with a vector checks count, order and repeats at once.
	std::vector<std::string>	Texts(const CCompilerMessageStream &messages, u32 code)
	{
		std::vector<std::string>	out;
		for (const SCompilerMessage &m : messages.Messages())
			if (m.m_Code == code)
				out.push_back(m.m_Text.Str());
		return out;
	}

	TEST(DescriptorBuildChecks, ARateOnceProgramComesFirst)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		TRefPtr<CParticlesLog>	log = Mem::New<CParticlesLog>();
		CLog::AddListener(log.Get());
		const PCompilerIR	ir = CCompilerIR::Create();
		enum ERows { Rows_None, Rows_NoSpawn, Rows_Spawn };
		struct SCase { ERows m_Rows; bool m_Built; bool m_Error; bool m_Accepted; bool m_Logged; };
		// Acceptance needs a rate-once program, a reported success and no error message, all
		// three. The log line belongs to the missing program alone: it appears whether or not the
		// front end reported success, while the fourth and fifth rows are refused without it.
		const SCase	cases[] = {
			{ Rows_None, true, false, false, true },		// the front end said yes
			{ Rows_NoSpawn, true, false, false, true },
			{ Rows_NoSpawn, false, true, false, true },
			{ Rows_Spawn, false, false, false, false },
			{ Rows_Spawn, true, true, false, false },
			{ Rows_Spawn, true, false, true, false },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.m_Rows << c.m_Built << c.m_Error);
			// A fresh table for each case. Rows_None leaves it without rows, so the check has to
			// cope with there being no first row to look at.
			Nodegraph::CFrontendStageTable	stages;
			if (c.m_Rows != Rows_None)
			{
				ASSERT_TRUE(stages.Resize(2));
				// Slot 0 of the first row is where the rate-once program is looked for.
				// Rows_NoSpawn fills slot 1 instead, so the row holds a program and still lacks
				// the needed one.
				stages[0].m_IRs[c.m_Rows == Rows_Spawn ? 0 : 1] = ir;
				stages[1].m_IRs[0] = ir;		// only the first row counts
			}
			CCompilerMessageStream	messages;
			// Present in every case, so a check that counted messages instead of errors would fail
			// the last row, which must be accepted.
			messages.Warning(7, "a warning is no failure");
			if (c.m_Error)
				messages.Error(8, "front-end error");
			// Emptied right before the call, so only what this case logs is compared.
			log->m_Lines.clear();
			EXPECT_EQ(DescriptorBuild::AcceptFrontendResult(CString("Layer"), stages, c.m_Built, messages), c.m_Accepted);
			// The leading 3 is the level handed to Notify, joined to the text by the listener
			// above.
			const std::vector<std::string>	expected = c.m_Logged ? std::vector<std::string>{ "3:Nodegraph \"Layer\" failed building: produced no rate-once IR" }
																  : std::vector<std::string>();
			EXPECT_EQ(log->m_Lines, expected);
		}
		CLog::RemoveListener(log.Get());
	}

	TEST(DescriptorBuildChecks, PrewarmSubdivisionAsTheLayerNodeAsks)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		const TRefPtr<CParticleNodeLayer>	layer = file.New<CParticleNodeLayer>();
		const TRefPtr<CParticleNodeLayer>	outer = file.New<CParticleNodeLayer>();
		ASSERT_NE(layer, nullptr);
		typedef CParticleNodeLayer	L;
		struct SCase { L::EPrewarmSubdivisionHint m_Hint; bool m_Subdividable; bool m_LayerFirst; bool m_Warned; bool m_After; };
		// Disabled turns the flag off, while Enabled and Default leave it as it came in. Only
		// Enabled meeting a flag that is already off gives a warning. Without a layer node at the
		// front of the path the hint has no effect, so in the last row the flag stays on despite
		// Disabled.
		const SCase	cases[] = {
			{ L::PrewarmSubdivision_Enabled, false, true, true, false },		// an insertion forbids it: warned, still off
			{ L::PrewarmSubdivision_Enabled, true, true, false, true },
			{ L::PrewarmSubdivision_Disabled, true, true, false, false },
			{ L::PrewarmSubdivision_Default, false, true, false, false },
			{ L::PrewarmSubdivision_Default, true, true, false, true },
			{ L::PrewarmSubdivision_Enabled, false, false, false, false },		// no layer node first
			{ L::PrewarmSubdivision_Disabled, true, false, false, true },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(testing::Message() << int(c.m_Hint) << c.m_Subdividable << c.m_LayerFirst);
			// The same node serves all the cases, so the hint is rewritten each time, even when
			// the path below leaves the node out.
			layer->m_PrewarmPreferredSubdivision = c.m_Hint;
			SParticleDeclaration	decl;
			decl.m_IsFrameSubdividable = c.m_Subdividable;
			// The null keeps the path two entries long. The second entry is a layer node too, but
			// must not stand in for the first.
			const CBaseObject		*path[] = { c.m_LayerFirst ? layer.Get() : nullptr, outer.Get() };
			CCompilerMessageStream	messages;
			DescriptorBuild::ApplyPrewarmSubdivision(decl, TMemoryView<const CBaseObject* const>(path, 2), messages);
			EXPECT_EQ(decl.m_IsFrameSubdividable, c.m_After);
			const std::vector<std::string>	warned = Texts(messages, DescriptorBuild::kPrewarmSubdivisionWarning);
			EXPECT_EQ(warned.size(), c.m_Warned ? 1u : 0u);
			// Without a warning there is no message to inspect.
			if (!c.m_Warned)
				continue;
			EXPECT_EQ(warned[0], "prewarm subdivision disabled: the layer contains incompatible function calls (ex: Spatial Insertion)");
			// The stream is new for this case, so the warning is its first message.
			const SCompilerMessage	&m = messages.Messages()[0];
			EXPECT_EQ(m.m_Level, SCompilerMessageLevels::Warning);
			// Fatal on a mismatch, because the next two lines index both entries.
			ASSERT_EQ(m.m_Location.m_Origins.Count(), 2u);
			// Origins are the addresses of the path's objects widened to 64 bits, in path order.
			EXPECT_EQ(m.m_Location.m_Origins[0], u64(reinterpret_cast<uintptr_t>(layer.Get())));
			EXPECT_EQ(m.m_Location.m_Origins[1], u64(reinterpret_cast<uintptr_t>(outer.Get())));
		}
	}

	// Fields "SelfID", "ParentID", "Size", none used.
	void	Declare(SParticleDeclaration &decl)
	{
		// The fatal assertion needs a function returning void, hence the declaration filled
		// through a reference. The fields go in with no flags set, so a later Flag_Used comes from
		// the code under test.
		for (const char *name : { "SelfID", "ParentID", "Size" })
			ASSERT_NE(decl.AddField(CStringId(name), 26, 8, 0), kInvalidIndex);
	}
	// Joins the names of the used fields with spaces, in declaration order rather than marking
	// order: a ribbon gives "SelfID ParentID". No used field gives an empty string.
	std::string	Used(const SParticleDeclaration &decl)
	{
		std::string	s;
		for (const SParticleDeclaration::SField &f : decl.m_Fields)
			if ((f.m_Flags & SParticleDeclaration::SField::Flag_Used) != 0)
				s += std::string(s.empty() ? "" : " ") + f.m_NameId.ToStringData();
		return s;
	}

	TEST(DescriptorBuildChecks, IdentifiersForRibbonsSoundsAndEvents)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		enum EKind { Kind_None, Kind_Billboard, Kind_Ribbon, Kind_Sound, Kind_Event };
		struct SCase { EKind m_Kind; const char *m_Used; };
		// An event needs SelfID although no renderer exists; it is added to the declaration
		// itself. A default billboard marks none of the three fields.
		const SCase	cases[] = {
			{ Kind_None, "" },
			{ Kind_Billboard, "" },
			{ Kind_Ribbon, "SelfID ParentID" },
			{ Kind_Sound, "SelfID" },
			{ Kind_Event, "SelfID" },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(int(c.m_Kind));
			SParticleDeclaration	decl;
			Declare(decl);
			Nodegraph::CFrontendRenderers	renderers;
			// Stays true for Kind_None, which adds nothing and still has to pass the assertion
			// below.
			bool	added = true;
			if (c.m_Kind == Kind_Billboard)
				added = renderers.m_Billboards.PushBack(Nodegraph::CRendererBillboard()) != kInvalidIndex;
			else if (c.m_Kind == Kind_Ribbon)
				added = renderers.m_Ribbons.PushBack(Nodegraph::CRendererRibbon()) != kInvalidIndex;
			else if (c.m_Kind == Kind_Sound)
				added = renderers.m_Sounds.PushBack(Nodegraph::CRendererSound()) != kInvalidIndex;
			else if (c.m_Kind == Kind_Event)
				added = decl.AddEvent(CStringId("OnHit")) != kInvalidIndex;
			ASSERT_TRUE(added);
			CCompilerMessageStream	messages;
			EXPECT_TRUE(DescriptorBuild::MarkRendererStreams(decl, renderers, messages));
			EXPECT_EQ(Used(decl), c.m_Used);
			EXPECT_EQ(messages.Count(), 0u);
		}
	}

	// Every pin is checked: each one naming a missing stream is reported,
	// the found ones are marked, and only the inputs the description declares
	// count.
	TEST(DescriptorBuildChecks, MissingStreamsAreReportedPerPin)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		SParticleDeclaration	decl;
		Declare(decl);
		Nodegraph::CFrontendRenderers	renderers;
		// Two billboards that differ only in their first pin, to show that a failure in the first
		// does not stop the visit to the second.
		for (u32 r = 0; r < 2; ++r)
		{
			Nodegraph::CRendererBillboard	billboard;
			billboard.m_ParticleInputs.Clear();
			billboard.m_InputSemantics.Clear();
			const char	*streams[] = { r == 0 ? "Size" : "Gone", "Lost", nullptr, "Lost", "Beyond" };
			for (const char *stream : streams)
			{
				Nodegraph::SRendererParticleInput	input;
				// An id of 0 stands for a pin without a stream, which is passed over and not
				// reported as missing.
				input.m_StreamNameId = stream != nullptr ? CStringId(stream).Id() : 0;
				ASSERT_NE(billboard.m_ParticleInputs.PushBack(input), kInvalidIndex);
			}
			ASSERT_TRUE(billboard.m_InputSemantics.Resize(4));		// "Beyond" has no declared input
			ASSERT_NE(renderers.m_Billboards.PushBack(std::move(billboard)), kInvalidIndex);
		}
		CCompilerMessageStream	messages;
		EXPECT_FALSE(DescriptorBuild::MarkRendererStreams(decl, renderers, messages));
		// The call fails as a whole, yet the one stream it found is still marked.
		EXPECT_EQ(Used(decl), "Size");
		const char	*pattern = "Internal error: Renderer input stream \"%s\" was not found in the particle declaration. Please contact support.";
		std::vector<std::string>	expected;
		// Billboard by billboard, then pin by pin: the first finds "Size" and misses "Lost" twice,
		// the second misses "Gone" and then "Lost" twice. Repeats are not merged, and "Beyond"
		// never shows up.
		for (const char *name : { "Lost", "Lost", "Gone", "Lost", "Lost" })
			expected.push_back(CString::Format(pattern, name).Str());
		EXPECT_EQ(Texts(messages, DescriptorBuild::kMissingRendererStreamError), expected);
		for (const SCompilerMessage &m : messages.Messages())
			EXPECT_EQ(m.m_Level, SCompilerMessageLevels::Error);
	}

	// Inputs naming a stream take its position in the layout, or the invalid
	// index for a name the layout lacks (a stale index is not kept); inputs
	// without a stream keep theirs. Every renderer class is visited.
	TEST(DescriptorBuildChecks, RendererInputsTakeTheirStreamsPosition)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		SParticleStreamDef	streams;
		// The push order sets the positions: SelfID 0, Size 1, ParentID 2.
		for (const char *name : { "SelfID", "Size", "ParentID" })
		{
			SParticleStreamDef::SStream	stream;
			stream.m_NameId = CStringId(name);
			ASSERT_NE(streams.m_Streams.PushBack(stream), kInvalidIndex);
		}
		Nodegraph::CFrontendRenderers	renderers;
		Nodegraph::CRendererBillboard	billboard;
		// Both lists are emptied so that entry k of each belongs to case k, whatever the
		// constructor put there.
		billboard.m_ParticleInputs.Clear();
		billboard.m_InputSemantics.Clear();
		struct SCase { const char *m_Stream; u32 m_Before; u32 m_After; };
		// "Size" goes from invalid to 1, "Gone" loses its stale 3, and the input without a stream
		// keeps its 7.
		const SCase	cases[] = { { "Size", kInvalidIndex, 1 }, { "Gone", 3, kInvalidIndex }, { nullptr, 7, 7 } };
		for (const SCase &c : cases)
		{
			Nodegraph::SRendererParticleInput	input;
			input.m_StreamNameId = c.m_Stream != nullptr ? CStringId(c.m_Stream).Id() : 0;
			Nodegraph::SRendererInputSemantic	semantic;
			semantic.m_StorageIndex = c.m_Before;
			// Inputs and semantics are parallel lists: the name comes from one and the resulting
			// index goes into the entry at the same place in the other, so they must grow
			// together.
			ASSERT_NE(billboard.m_ParticleInputs.PushBack(input), kInvalidIndex);
			ASSERT_NE(billboard.m_InputSemantics.PushBack(semantic), kInvalidIndex);
		}
		ASSERT_NE(renderers.m_Billboards.PushBack(std::move(billboard)), kInvalidIndex);
		ASSERT_NE(renderers.m_Ribbons.PushBack(Nodegraph::CRendererRibbon()), kInvalidIndex);
		DescriptorBuild::BindRendererInputs(renderers, streams);
		for (u32 k = 0; k < 3; ++k)
			EXPECT_EQ(renderers.m_Billboards[0].m_InputSemantics[k].m_StorageIndex, cases[k].m_After) << k;
		// The ribbon's identifiers, bound from its construction.
		const Nodegraph::CRendererRibbon	&ribbon = renderers.m_Ribbons[0];
		for (u32 k = 0; k < ribbon.m_InputSemantics.Count(); ++k)
		{
			const u32	semantic = ribbon.m_InputSemantics[k].m_Semantic;
			// Semantic 9 lands on position 0, that of SelfID, and 10 on position 2, that of
			// ParentID. The ribbon's remaining inputs are expected to hold the invalid index.
			const u32	expected = semantic == 9 ? 0u : semantic == 10 ? 2u : kInvalidIndex;
			EXPECT_EQ(ribbon.m_InputSemantics[k].m_StorageIndex, expected) << k;
		}
	}
}
