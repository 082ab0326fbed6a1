// The builds of the view queries that exist for several instruction sets:
// the baseline one (four lanes) and the AVX one (eight lanes), which give
// the same bits. Callers pick one per call from CPU::Caps().
#pragma once

#include "ps_scripts_cpu_view.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace ViewKernels
			{
				typedef TMemoryView<const SCollectionView>	TViews;

				// (squared distance, view index), the entries of the rank selection.
				struct SViewPair
				{
					float	m_Key;
					s32		m_Index;
				};

				// Every function expects a non-empty view array. ClosestRank wants two
				// or more views, a rank below their count and 4 x count pairs.
				struct SBuild
				{
					void	(*m_Distance)(const TStridedMemoryView<float> &result, const TFloatStream &position, const TViews &views);
					void	(*m_Closest)(const TStridedMemoryView<s32> &result, const TFloatStream &position, const TViews &views);
					void	(*m_ClosestRank)(const TStridedMemoryView<s32> &result, const TFloatStream &position, u32 rank, const TViews &views, SViewPair *pairs);
					void	(*m_Project)(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, const TViews &views);
					void	(*m_ProjectW)(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, const TViews &views);
					void	(*m_Unproject)(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, const TViews &views);
					void	(*m_UnprojectedAxis)(const TStridedMemoryView<float> &result, const TFloatStream &screen, const TIntStream &index, const TViews &views);
				};

				const SBuild	&BaselineBuild();
				// Only where CPU::Caps()->UseAVXPath().
				const SBuild	&AVXBuild();
				// The one CPU::Caps() asks for.
				const SBuild	&CurrentBuild();
			}
		}
	}
}
