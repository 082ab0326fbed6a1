// Sampler-kind ids: one per kind, drawn once from the node-graph counter.
#include "ps_samplers_descriptor.h"

#include <atomic>
#include <array>
#include <utility>

namespace Flarewisp
{
	namespace
	{
		// Gives each sampler kind one id for the whole run, drawn on its first KindID call. The
		// slots let DrawnKindID look without drawing.
		std::atomic<u32>	g_Drawn[SamplerKind_Count];

		template<u32 _Kind>
		u32		DrawOnce()
		{
			// The function-local static is the one-time guard.
			static const u32	s_ID = []
			{
				const u32	id = Nodegraph::NextUniqueID();
				g_Drawn[_Kind].store(id + 1, std::memory_order_release);	// 0 stays "not drawn"
				return id;
			}();
			return s_ID;
		}

		template<u32... _Kinds>
		constexpr auto	MakeDrawTable(std::integer_sequence<u32, _Kinds...>)
		{
			return std::array<u32 (*)(), sizeof...(_Kinds)>{ &DrawOnce<_Kinds>... };
		}
		constexpr auto	kDraw = MakeDrawTable(std::make_integer_sequence<u32, SamplerKind_Count>());
	}

	namespace SamplerKinds
	{
		u32		KindID(ESamplerKind kind)
		{
			// The table leads a runtime kind to its own static; a kind out of range gives
			// kInvalidIndex.
			return u32(kind) < SamplerKind_Count ? kDraw[kind]() : kInvalidIndex;
		}

		u32		DrawnKindID(ESamplerKind kind)
		{
			if (u32(kind) >= SamplerKind_Count)
				return kInvalidIndex;
			// A stored 8 means id 7, and 0 means that KindID has not drawn this kind yet.
			const u32	stored = g_Drawn[kind].load(std::memory_order_acquire);
			return stored != 0 ? stored - 1 : kInvalidIndex;
		}
	}
}
