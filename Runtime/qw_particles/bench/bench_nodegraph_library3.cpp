// The node library's editor texts and pin upkeep:
// - the search list: Title, Keywords and DisplayName of 10k maths-function
//   and swizzle nodes, against building the same texts with
//   CString::AppendCStr from ready pieces (goal: within 2x);
// - the payload pin rebuild: 1k and 10k interpolating append nodes cycled
//   None, Linear, Cubic, per node (goal: 10k within 12x of 1k), in one file,
//   and 10k spread over files of 1k: the removal of an object from the middle
//   of its file's object list costs the objects behind it (the list is an
//   array), so the deletions of the Cubic to None step grow with the file.
#include "ps_bench_boot.h"
#include "ps_nodegraph.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	template<typename V>
	void	Set(CBaseObject *o, const char *field, const V &value) { o->SetField(o->FindFieldIndex(field), &value); }

	// The texts of one node of the search list, ready for the baseline.
	struct SPieces
	{
		std::string	m_Title;
		std::string	m_Keywords[3];
		std::string	m_Display;
	};

	struct SSearchList
	{
		PBaseObjectFile				m_File;
		std::vector<PParticleNode>	m_Nodes;
		std::vector<SPieces>		m_Pieces;
	};

	// 10k nodes: a quarter each of MathFunction1, MathFunction2,
	// MathFunction3 (their functions in turn) and Swizzle (patterns in turn).
	SSearchList	&SearchList()
	{
		static SSearchList	list = []
		{
			SSearchList	l;
			l.m_File = HBO::DefaultContext()->FindOrCreateFile(CString("bench/search_list.qwfx"));
			for (u32 i = 0; i < 10000; ++i)
			{
				PParticleNode	node;
				SPieces			pieces;
				switch (i % 4)
				{
				case 0:
				{
					TRefPtr<CParticleNodeMathFunction1>	n = HBO::CContext::NewObject<CParticleNodeMathFunction1>(l.m_File.Get());
					Set(n.Get(), "Function", u32(i / 4 % CParticleNodeMathFunction1::Function__Count));
					node = n.Get();
					break;
				}
				case 1:
				{
					TRefPtr<CParticleNodeMathFunction2>	n = HBO::CContext::NewObject<CParticleNodeMathFunction2>(l.m_File.Get());
					Set(n.Get(), "Function", u32(i / 4 % CParticleNodeMathFunction2::Function__Count));
					node = n.Get();
					break;
				}
				case 2:
				{
					TRefPtr<CParticleNodeMathFunction3>	n = HBO::CContext::NewObject<CParticleNodeMathFunction3>(l.m_File.Get());
					Set(n.Get(), "Function", u32(i / 4 % CParticleNodeMathFunction3::Function__Count));
					node = n.Get();
					break;
				}
				default:
				{
					TRefPtr<CParticleNodeSwizzle>	n = HBO::CContext::NewObject<CParticleNodeSwizzle>(l.m_File.Get());
					Set(n.Get(), "Dimension", u32(1 + i / 4 % 4));
					Set(n.Get(), "X", s32(i / 16 % 6));
					node = n.Get();
					break;
				}
				}
				const CString	title = node->Title().ToAscii();
				pieces.m_Title = title.Str();
				// The keyword text in three pieces, as the maths nodes join it.
				const CParticleNode::SKeywords	k = node->Keywords();
				const std::string	text(k.Data(), k.m_Length);
				const size_t	cut = text.find(' ');
				pieces.m_Keywords[0] = text.substr(0, cut == std::string::npos ? text.size() : cut);
				pieces.m_Keywords[1] = cut == std::string::npos ? std::string() : text.substr(cut, (text.size() - cut) / 2);
				pieces.m_Keywords[2] = cut == std::string::npos ? std::string() : text.substr(cut + pieces.m_Keywords[1].size());
				const CString	display = node->DisplayName()->FindEnglish().m_Text.ToAscii();
				pieces.m_Display = display.Str();
				l.m_Nodes.push_back(node);
				l.m_Pieces.push_back(pieces);
			}
			return l;
		}();
		return list;
	}

	void	BM_SearchListTexts(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SSearchList	&list = SearchList();
		const bool	baseline = state.range(0) != 0;
		for (auto _ : state)
		{
			if (!baseline)
			{
				for (const PParticleNode &node : list.m_Nodes)
				{
					const CStringUnicode			title = node->Title();
					const CParticleNode::SKeywords	keywords = node->Keywords();
					const CStringLocalized			*display = node->DisplayName();
					benchmark::DoNotOptimize(title.Data());
					benchmark::DoNotOptimize(keywords.Data());
					benchmark::DoNotOptimize(display);
				}
			}
			else
			{
				for (const SPieces &p : list.m_Pieces)
				{
					CString	title;
					title.AppendCStr(p.m_Title.c_str());
					CString	keywords;
					for (const std::string &piece : p.m_Keywords)
						keywords.AppendCStr(piece.c_str());
					CString	display;
					display.AppendCStr(p.m_Display.c_str());
					benchmark::DoNotOptimize(title.Data());
					benchmark::DoNotOptimize(keywords.Data());
					benchmark::DoNotOptimize(display.Data());
				}
			}
		}
		state.SetLabel(baseline ? "CString::AppendCStr of the same texts" : "Title, Keywords, DisplayName");
		state.SetItemsProcessed(state.iterations() * i64(list.m_Nodes.size()));
	}
	BENCHMARK(BM_SearchListTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

	//----------------------------------------------------------------------------

	struct SAppendNodes
	{
		std::vector<PBaseObjectFile>	m_Files;
		std::vector<TRefPtr<CParticleNodeEventPayloadAppendInterp>>	m_Nodes;
		// Unloaded whole: deleting 10k nodes one by one from one file costs far
		// more than the benchmark itself.
		~SAppendNodes()
		{
			m_Nodes.clear();
			for (const PBaseObjectFile &file : m_Files)
				file->Unload();
		}
	};

	SAppendNodes	&AppendNodes(u32 count, u32 perFile)
	{
		static std::map<std::pair<u32, u32>, std::unique_ptr<SAppendNodes>>	s_Sets;
		std::unique_ptr<SAppendNodes>	&set = s_Sets[{ count, perFile }];
		if (set == nullptr)
		{
			set.reset(new SAppendNodes);
			for (u32 i = 0; i < count; ++i)
			{
				if (i % perFile == 0)
					set->m_Files.push_back(HBO::DefaultContext()->FindOrCreateFile(CString::Format("bench/append_%u_%u_%u.qwfx", count, perFile, i)));
				TRefPtr<CParticleNodeEventPayloadAppendInterp>	n = HBO::CContext::NewObject<CParticleNodeEventPayloadAppendInterp>(set->m_Files.back().Get());
				n->AddInputPin("Signal", Nodegraph::DataType_Event, true);
				n->AddOutputPin("Signal", Nodegraph::DataType_Event, true);
				Set(n.Get(), "PayloadType", s32(Nodegraph::DataType_Float3));
				Set(n.Get(), "Interpolation", s32(PayloadInterpolation_None));
				set->m_Nodes.push_back(n);
			}
		}
		return *set;
	}

	// One iteration sets every node to the next interpolation of the cycle:
	// None to Linear keeps the pins, Linear to Cubic makes two, Cubic to None
	// deletes them.
	void	BM_PayloadPinRebuild(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SAppendNodes	&set = AppendNodes(u32(state.range(0)), u32(state.range(1)));
		static const s32	kCycle[3] = { PayloadInterpolation_Linear, PayloadInterpolation_Cubic, PayloadInterpolation_None };
		static u32			s_Step = 0;
		for (auto _ : state)
		{
			const s32	value = kCycle[s_Step++ % 3];
			for (const auto &n : set.m_Nodes)
				Set(n.Get(), "Interpolation", value);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
		state.SetLabel(state.range(0) == state.range(1) ? "one file" : "files of 1k nodes");
	}
	BENCHMARK(BM_PayloadPinRebuild)->Args({ 1000, 1000 })->Args({ 10000, 10000 })->Args({ 10000, 1000 })->Unit(benchmark::kMillisecond);
}
