// The standard declarations are static objects built at library load and
// destroyed at exit. They fit the inline room of a declaration, so they are
// constant-initialised: no initialiser of another file can see them unbuilt,
// and building them allocates nothing.
#include "kr_vertex_declaration.h"

namespace Flarewisp
{
	// Constant-initialised, so it holds its value before any dynamic initialiser
	// of any translation unit runs.
	constinit u32	g_InvalidVertexStreamIndex = 0xFFFFFFFFu;

	namespace
	{
		using namespace VertexStreamCode;

		constexpr u32	P = Make(VertexSemantic_Position, kFormatFloat, 3);
		constexpr u32	PA = Make(VertexSemantic_Position, kFormatFloat, 3, kAlignedFlag);
		constexpr u32	N = Make(VertexSemantic_Normal, kFormatFloat, 3, kNormalFlag);
		constexpr u32	NA = Make(VertexSemantic_Normal, kFormatFloat, 3, kNormalFlag | kAlignedFlag);
		constexpr u32	Tg = Make(VertexSemantic_Tangent, kFormatFloat, 4, kNormalFlag);
		constexpr u32	TgA = Make(VertexSemantic_Tangent, kFormatFloat, 4, kNormalFlag | kAlignedFlag);
		constexpr u32	C = Make(VertexSemantic_Color, kFormatFloat, 4);
		constexpr u32	T = Make(VertexSemantic_Texcoord, kFormatFloat, 2);

		static_assert(P == 0x11E && PA == 0x19E && N == 0x25E && NA == 0x2DE && Tg == 0x35F && TgA == 0x3DF && C == 0x41F && T == 0x51D);

		constinit const SVertexDeclaration	g_Standard[VertexDeclarations::kStandardCount] =
		{
			{ P },					{ PA },
			{ P, T },				{ PA, T },
			{ P, C },				{ PA, C },
			{ P, C, T },			{ PA, C, T },
			{ P, N },				{ PA, NA },
			{ P, N, C },			{ PA, NA, C },
			{ P, N, T },			{ PA, NA, T },
			{ P, N, Tg, T },		{ PA, NA, TgA, T },
			{ P, N, C, T },			{ PA, NA, C, T },
			{ P, N, Tg, C, T },		{ PA, NA, TgA, C, T },
		};
	}

	const SVertexDeclaration	&VertexDeclarations::Standard(u32 which)
	{
		return g_Standard[which < kStandardCount ? which : 0];
	}
}
