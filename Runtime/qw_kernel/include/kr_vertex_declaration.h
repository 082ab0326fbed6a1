// Vertex declarations: the list of vertex streams of an interleaved layout,
// as 32-bit stream codes kept in ascending order, and the twenty standard
// layouts that mesh code compares against and converts to. The standard
// declarations are built at library load, before any runtime code runs, and
// are read-only afterwards.
//
// Stream code:
//   bits 0-4   storage format: (format type << 2) | (component count - 1)
//   bit 6      carried on the standard Normal and Tangent codes
//   bit 7      16-byte aligned stream (start rounded up to 16; a three-component
//              stream of 4-byte components then takes 16 bytes)
//   bits 8+    semantic (VertexSemantic_*)
// Format types 0 and 1 take 1 byte per component, 2, 3 and 6 take 2, 4, 5 and 7 take 4.
//
// Besides its codes a declaration records the layout of the buffer they
// describe: interleaved (one vertex after the other, m_VertexSize the stride)
// or split (one block of m_VertexCapacity elements per stream, in code order,
// each block starting on a 16-byte boundary; m_VertexSize the whole buffer),
// the vertex capacity and count, and flags: bit 0 interleaved, bit k (1 to 5)
// a code of built-in semantic k is present, so those are found in constant
// time. The semantic bits follow the codes at every change; the sizes are
// recomputed by Setup, SetVertexCapacity and SetInterleaved.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include <initializer_list>

namespace Flarewisp
{
	enum EVertexSemantic : u32
	{
		VertexSemantic_Invalid = 0,
		VertexSemantic_Position = 1,
		VertexSemantic_Normal = 2,
		VertexSemantic_Tangent = 3,
		VertexSemantic_Color = 4,
		VertexSemantic_Texcoord = 5,
	};

	namespace VertexStreamCode
	{
		static constexpr u32	kFormatMask = 0x1F;
		static constexpr u32	kNormalFlag = 0x40;
		static constexpr u32	kAlignedFlag = 0x80;
		static constexpr u32	kSemanticShift = 8;
		static constexpr u32	kFormatFloat = 7;

		constexpr u32	Make(u32 semantic, u32 formatType, u32 components, u32 flags = 0) { return (semantic << kSemanticShift) | flags | (formatType << 2) | (components - 1); }
		constexpr u32	Semantic(u32 code) { return code >> kSemanticShift; }
		constexpr u32	FormatType(u32 code) { return (code & kFormatMask) >> 2; }
		constexpr u32	ComponentCount(u32 code) { return (code & 3) + 1; }
		constexpr bool	IsAligned(u32 code) { return (code & kAlignedFlag) != 0; }
		// Bytes of one component; 0 for an unknown format type.
		constexpr u32	ComponentSize(u32 code)
		{
			const u32	t = FormatType(code);
			return t <= 1 ? 1 : (t == 2 || t == 3 || t == 6) ? 2 : (t == 4 || t == 5 || t == 7) ? 4 : 0;
		}
	}

	// Stream look-ups answer this when a declaration has no stream of a semantic.
	extern u32	g_InvalidVertexStreamIndex;

	class SVertexDeclaration
	{
	public:
		static constexpr u32	kInlineCodes = 6;

		SVertexDeclaration() = default;
		// Copies the codes and sorts them ascending. When heap room for more than
		// six codes cannot be had, the declaration stays empty (see Count()).
		// Up to six codes this is a constant expression, so the standard layouts
		// are in place before any initialiser of any library runs.
		constexpr SVertexDeclaration(std::initializer_list<u32> codes)
		{
			if (codes.size() <= kInlineCodes)
				_AssignInline(codes.begin(), u32(codes.size()));
			else
				Assign(codes.begin(), u32(codes.size()));
		}
		// Copies carry the layout too.
		SVertexDeclaration(const SVertexDeclaration &other)
		:	m_VertexCapacity(other.m_VertexCapacity), m_VertexCount(other.m_VertexCount), m_VertexSize(other.m_VertexSize), m_LayoutFlags(other.m_LayoutFlags)
		{
			Assign(other.Codes(), other.Count());
		}
		SVertexDeclaration	&operator=(const SVertexDeclaration &other);
		~SVertexDeclaration() { _Free(); }

		bool		Assign(const u32 *codes, u32 count);
		u32			Count() const { return m_CountAndFlag & ~kHeapFlag; }
		bool		OnHeap() const { return (m_CountAndFlag & kHeapFlag) != 0; }
		const u32	*Codes() const { return OnHeap() ? m_Heap : m_Inline; }
		u32			Code(u32 i) const { return Codes()[i]; }
		TMemoryView<const u32>	View() const { return TMemoryView<const u32>(Codes(), Count()); }

		// Index of the stream of a semantic, or g_InvalidVertexStreamIndex:
		// built-in semantics through the layout flags, others by FindCode.
		u32			FindStream(u32 semantic) const;
		// Index of the first code of a semantic by a linear search, or g_InvalidVertexStreamIndex.
		u32			FindCode(u32 semantic) const;
		// Same codes in the same order (the layout is not compared).
		bool		operator==(const SVertexDeclaration &other) const;
		bool		operator!=(const SVertexDeclaration &other) const { return !(*this == other); }

		//--------------------------------------------------------------------------
		// Codes by semantic (kr_vertex_declaration_layout.cpp).

		// Inserts in semantic order: true when inserted or already there as the
		// very same code; false (nothing changes) when the semantic holds another
		// code or the codes cannot grow.
		bool		InsertCode(u32 code);
		// out := for every code here whose semantic `other` also holds, other's
		// code of that semantic. False when out cannot grow.
		bool		Intersect(const SVertexDeclaration &other, SVertexDeclaration &out) const;
		// Inserts into out (not emptied first) every code of a, then of b: for a
		// semantic in both, a's code wins.
		static bool	Union(const SVertexDeclaration &a, const SVertexDeclaration &b, SVertexDeclaration &out);
		// Inserts every code of other (semantics already here keep their code).
		bool		Merge(const SVertexDeclaration &other);
		bool		IsStrictlySorted() const;

		//--------------------------------------------------------------------------
		// Layout.

		enum : u32
		{
			Layout_Interleaved = 1,
		};

		// Bytes of one element of a code: its slot size with bit 7 (three 4-byte
		// components then take 16), its plain size otherwise.
		static u32	ElementSize(u32 code);

		// Sets the codes (a sorted copy), the layout and the capacity; clamps the
		// vertex count; recomputes flags and size. False when the codes cannot be copied.
		bool		Setup(TMemoryView<const u32> codes, bool interleaved, u32 vertexCapacity);
		bool		Setup(const SVertexDeclaration &codes, bool interleaved, u32 vertexCapacity);
		void		SetVertexCapacity(u32 vertexCapacity);
		void		SetInterleaved(bool interleaved);
		// Offset of stream i's first element (low 32 bits) and the stride between
		// its elements (high 32 bits).
		u64			StreamOffsetAndStride(u32 stream) const;

		bool		IsInterleaved() const { return (m_LayoutFlags & Layout_Interleaved) != 0; }
		u32			VertexCapacity() const { return m_VertexCapacity; }
		u32			VertexCount() const { return m_VertexCount; }
		u32			VertexSize() const { return m_VertexSize; }
		u32			LayoutFlags() const { return m_LayoutFlags; }
		// Within the capacity.
		void		SetVertexCount(u32 count) { m_VertexCount = count < m_VertexCapacity ? count : m_VertexCapacity; }

	private:
		static constexpr u32	kHeapFlag = 0x80000000u;
		void		_Free();
		bool		_Reserve(u32 count);
		void		_ComputeLayout();

		// Bits 1-5: the built-in semantics present (codes up to 0x5FF).
		constexpr void	_UpdateSemanticFlags()
		{
			u32			flags = m_LayoutFlags & Layout_Interleaved;
			const u32	*codes = (m_CountAndFlag & kHeapFlag) != 0 ? m_Heap : m_Inline;
			for (u32 i = 0, n = m_CountAndFlag & ~kHeapFlag; i < n; ++i)
			{
				if (codes[i] <= 0x5FF && VertexStreamCode::Semantic(codes[i]) != 0)
					flags |= 1u << VertexStreamCode::Semantic(codes[i]);
			}
			m_LayoutFlags = flags;
		}

		// Insertion sort: lists are short and usually already in order.
		constexpr void	_AssignInline(const u32 *codes, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				u32	j = i;
				for (; j > 0 && m_Inline[j - 1] > codes[i]; --j)
					m_Inline[j] = m_Inline[j - 1];
				m_Inline[j] = codes[i];
			}
			m_CountAndFlag = count;
			_UpdateSemanticFlags();
		}

		union
		{
			u32		m_Inline[kInlineCodes] = {};
			u32		*m_Heap;
		};
		u32			m_CountAndFlag = 0;
		u32			m_HeapCapacity = 0;
		u32			m_VertexCapacity = 0;
		u32			m_VertexCount = 0;
		u32			m_VertexSize = 0;
		u32			m_LayoutFlags = 0;
	};

	namespace VertexDeclarations
	{
		static constexpr u32	kStandardCount = 20;

		// The standard layouts, each packed then aligned: P, PT, PC, PCT, PN, PNC,
		// PNT, PNTgT, PNCT, PNTgCT (N normal, Tg tangent, C colour, T texcoord).
		enum EStandard : u32
		{
			Position = 0, PositionAligned,
			PositionTexcoord, PositionTexcoordAligned,
			PositionColor, PositionColorAligned,
			PositionColorTexcoord, PositionColorTexcoordAligned,
			PositionNormal, PositionNormalAligned,
			PositionNormalColor, PositionNormalColorAligned,
			PositionNormalTexcoord, PositionNormalTexcoordAligned,
			PositionNormalTangentTexcoord, PositionNormalTangentTexcoordAligned,
			PositionNormalColorTexcoord, PositionNormalColorTexcoordAligned,
			PositionNormalTangentColorTexcoord, PositionNormalTangentColorTexcoordAligned,
		};

		const SVertexDeclaration	&Standard(u32 which);
	}
}
