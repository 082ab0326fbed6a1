// Ribbon billboarders: the CPU kernels that turn the sorted particles of a
// ribbon draw request into strips of quads, straight into mapped vertex and
// index buffers.
//
// A ribbon is a chain of particles that share a parent. The render pipeline
// sorts a request's drawn particles so that each ribbon's particles are
// consecutive and ordered along its length (rh_ribbon_sort_keys.h), then runs
// worker tasks that each hand one slice of the sorted particles to a ribbon
// billboarder. One billboarder exists per ribbon shape (mode and count); it
// holds only its vertex and index counts per particle, never changes after
// construction and is shared by every task at once. Each call writes only the
// vertices and indices of its own slice. Nothing locks, allocates, fails or
// throws: preconditions are the caller's.
//
// Addressing. Sorted entry i of a request names its particle by a (page,
// particle) pair (SRibbonParticleIndex); a per-particle input is a page
// stream table, one strided view per page, and the value of (page, particle)
// is table[page][particle]. The first vertex of sorted particle i is
// i x VerticesPerParticle() from the request's first vertex; its indices are
// IndicesPerParticle() consecutive entries.
//
// Ribbon boundaries. Two sorted entries belong to one ribbon when their keys
// agree under the key mask (kRibbonSortKeyMask): entry i starts a ribbon when
// it is the first entry or its predecessor differs, and ends one when it is
// the last or its successor differs. A slice may begin or end inside a
// ribbon; the position kernels read one entry before it and two after it.
//
// Texture conventions. The unit corners are C0 = (0, 1), C1 = (1, 1),
// C2 = (1, 0), C3 = (0, 0); an atlas rectangle gives its four corners in that
// order. Vertex k of a quad takes corner row[k] of the corner permutation
// table, row = FlipU + 2 FlipV + 4 RotateTexture:
//     row  flags          corners   (u, v) of vertices 0..3
//     0    none           3 0 2 1   (0,0) (0,1) (1,0) (1,1)
//     1    FlipU          2 1 3 0   (1,0) (1,1) (0,0) (0,1)
//     2    FlipV          0 3 1 2   (0,1) (0,0) (1,1) (1,0)
//     3    FlipU FlipV    1 2 0 3   (1,1) (1,0) (0,1) (0,0)
//     4    Rotate         0 1 3 2   (0,1) (1,1) (0,0) (1,0)
//     5    Rotate FlipU   1 0 2 3   (1,1) (0,1) (1,0) (0,0)
//     6    Rotate FlipV   3 2 0 1   (0,0) (1,0) (0,1) (1,1)
//     7    all three      2 3 1 0   (1,0) (0,0) (1,1) (0,1)
// RotateTexture maps (u, v) to (v, 1 - u) before the flips. In row 0 u runs
// along the ribbon (0 at the particle, 1 at its successor) and v across it.
// A UV remap is a float4 (scale.x, scale.y, offset.x, offset.y) per vertex
// (texcoord = uv x scale + offset); the remap fills use rows 0 to 3 only,
// row = FlipU + 2 (FlipV xor RotateTexture), with scale = K[row[3]] - K[row[0]]
// and offset = K[row[0]] for the corners K (unit or atlas).
//
// Atlas frames. An infinite or NaN id counts as 0; otherwise max(id, 0) is
// truncated and clamped to the last rectangle (an id beyond 32 bits too). The
// two-frame ("X2") forms use min(frame + 1, last) for their second output.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_matrix.h"
#include "ge_rectangle_list.h"

namespace Flarewisp
{
	// Two sorted entries belong to one ribbon when ((keyA ^ keyB) & mask) == 0.
	static constexpr u64	kRibbonSortKeyMask = 0xFFFFFFFFFC000000ull;

	// The ribbon modes of the factory.
	enum ERibbonBillboardMode : u32
	{
		RibbonMode_WideLinesQuad = 0,			// camera-facing strip
		RibbonMode_WideLinesQuadAxis = 1,		// strip facing each particle's axis
		RibbonMode_WideLinesQuadAxisSide = 2,	// strip widened along each particle's axis
		RibbonMode_Tube = 3,					// tube of N segments
		RibbonMode_MultiPlane = 4,				// N crossed planes
		__MaxRibbonModes = 5,
	};

	// The page and particle of a sorted entry.
	struct SRibbonParticleIndex
	{
		u16		m_Page;
		u16		m_Particle;		// raw index in the page, counting particles not drawn
	};

	// A per-particle input: one strided view per page.
	template<typename T>
	using TRibbonPageTable = TStridedMemoryView<const TStridedMemoryView<const T>>;
	// The sorted particles of a slice or a request, one sort entry apart.
	typedef TStridedMemoryView<const SRibbonParticleIndex>	TRibbonIndexView;

	// The drawer's stream views of one page of a request's particles; the
	// records of a request lie in one array, and a page stream table views one
	// member of each (TRibbonPageTable over the array, stride one record).
	struct SRibbonPageStreams
	{
		TStridedMemoryView<const CInt2>		m_ParentIds;
		TStridedMemoryView<const CInt2>		m_SelfIds;
		TStridedMemoryView<const u8>		m_Enabled;		// unbound: a constant 1, stride 0
		TStridedMemoryView<const CFloat3>	m_Positions;
		TStridedMemoryView<const float>		m_Widths;
		TStridedMemoryView<const float>		m_TextureUs;
		TStridedMemoryView<const float>		m_AtlasIds;		// unbound: a constant 0, stride 0
		TStridedMemoryView<const CFloat3>	m_Axes;			// unbound: a constant (0, 0, 0), stride 0
		TStridedMemoryView<const float>		m_Extra;		// not read by the billboarders
		u32		m_PageValue;								// not read by the billboarders
		u32		m_DrawnCount;								// particles of the page to draw

		// The table of one member over `count` consecutive records.
		template<typename T>
		static TRibbonPageTable<T>	Table(const SRibbonPageStreams *pages, u32 count, TStridedMemoryView<const T> SRibbonPageStreams::*member)
		{
			return TRibbonPageTable<T>(pages != nullptr ? &(pages->*member) : nullptr, count, sizeof(SRibbonPageStreams));
		}
	};

	// The texture flags of a request, each 0 or 1.
	struct SRibbonUVFlags
	{
		u8		m_FlipU = 0;
		u8		m_FlipV = 0;
		u8		m_RotateTexture = 0;
	};

	// The drawer's per-view record of the positions task: the billboarding
	// matrix, whose rows are the camera's side, up and depth axes and its
	// position. The camera-facing strip reads the position row only.
	struct SRibbonBillboardingView
	{
		CFloat4x4	m_BillboardingMatrix;
	};

	// What the drawer hands every positions task, built once per task; every
	// ribbon family reads it. The output views start at the request's first
	// vertex (the kernel offsets them by first x vertices per particle) and are
	// absent when their pointer is null or their count 0. Fields, in order:
	//   key mask           u64: entries of one ribbon agree under it
	//   sorted keys        the keys of the sorted entries (stride one entry,
	//                      count the particles of the request)
	//   positions          float4 out (x, y, z, w = 0), stride 16
	//   tube extra data    the tubes' quad centres out, 16 float4 per particle
	//                      (count in elements); the other families never
	//                      read it
	//   normals            float4 out, stride 16 (may be absent)
	//   tangents           float4 out, xyz and a sign in w (may be absent)
	//   UV factors 2       float2 out, contiguous (may be absent)
	//   UV factors 4       float4 out, contiguous (may be absent)
	//   sorted indices     the (page, particle) pairs of the whole request
	//   positions table    float3 per particle
	//   widths table       float per particle: the half width
	//   axes table         float3 per particle
	//   texture-U table    float per particle
	//   has texture-U      1 when the request has a texture-U stream
	//   normal bending     0 when the renderer does not bend normals
	//   FlipU, FlipV, RotateTexture   the texture flags
	struct SRibbonBillboardingArgs
	{
		u64									m_KeyMask = kRibbonSortKeyMask;
		TStridedMemoryView<const u64>		m_SortedKeys;
		TStridedMemoryView<CFloat4>			m_Positions;
		TMemoryView<CFloat4>				m_TubeExtraData;
		TStridedMemoryView<CFloat4>			m_Normals;
		TStridedMemoryView<CFloat4>			m_Tangents;
		TStridedMemoryView<CFloat2>			m_UVFactors2;
		TStridedMemoryView<CFloat4>			m_UVFactors4;
		TRibbonIndexView					m_SortedIndices;
		TRibbonPageTable<CFloat3>			m_PositionsTable;
		TRibbonPageTable<float>				m_WidthsTable;
		TRibbonPageTable<CFloat3>			m_AxesTable;
		TRibbonPageTable<float>				m_TextureUTable;
		u8									m_HasTextureU = 0;
		float								m_NormalBendingFactor = 0.0f;
		u8									m_FlipU = 0;
		u8									m_FlipV = 0;
		u8									m_RotateTexture = 0;

		SRibbonUVFlags	UVFlags() const { SRibbonUVFlags f; f.m_FlipU = m_FlipU; f.m_FlipV = m_FlipV; f.m_RotateTexture = m_RotateTexture; return f; }
	};

	// The interface. Its virtual slots, in order: 0 and 1 the destructors, then
	// slots 2 to 20 as declared below; every family overrides all of them.
	//
	// The fills (slots 4 to 20) take output views of whole particles starting
	// at the slice's first vertex, and a sorted index view of the slice's
	// particles where they read per-particle values; the atlas forms need an
	// atlas of at least one rectangle. They write whole particles only and
	// stop at the end of the output or of the index view, whichever comes
	// first. An empty atlas writes nothing.
	class CRibbonBillboarder
	{
	public:
		virtual ~CRibbonBillboarder() {}

		// The owner releases a billboarder with Mem::Delete: its destructor, then
		// Mem::_RawFree with the object flag. The deleting destructor frees the
		// same way.
		static void	operator delete(void *ptr);

		u32		VerticesPerParticle() const { return m_VerticesPerParticle; }
		u32		IndicesPerParticle() const { return m_IndicesPerParticle; }

		// 2: Billboard over [0, the sorted keys' count); without the virtual call
		// when slot 3 is the class's own.
		virtual void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const = 0;
		// 3: the positions (and the normals, tangents and UV factors asked for)
		// of sorted particles [first, first + count).
		virtual void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const = 0;
		// 4: the indices of one particle, relative to its first vertex, into the
		// first IndicesPerParticle() entries of `out` (a shorter view gets what
		// fits).
		virtual void	FillIndexPattern(const TMemoryView<u32> &out) const = 0;
		// 5, 6: particleCount x IndicesPerParticle() indices, particle k from
		// baseVertex + k x VerticesPerParticle(); the 16-bit values wrap modulo
		// 65536 (callers ask for them only when the vertices fit).
		virtual void	FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const = 0;
		virtual void	FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const = 0;
		// 7: every vertex gets the unit corners' remap of the flags.
		virtual void	FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const = 0;
		// 8: each quad gets the remap of its segment of texture-U, from its
		// particle's value to its successor's; the slice's last quad gets zeros.
		virtual void	FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
												 const SRibbonUVFlags &flags) const = 0;
		// 9, 10: the remap onto each particle's atlas rectangle (and the next one).
		virtual void	FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
											  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		virtual void	FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
												const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		// 11, 12: slot 8 inside each particle's atlas rectangle (and the next one).
		virtual void	FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
													  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		virtual void	FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
														const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
														const SRibbonUVFlags &flags) const = 0;
		// 13: the corners of row 0 for every particle.
		virtual void	FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const = 0;
		// 14: the corners of the flags' row for every particle.
		virtual void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const = 0;
		// 15: each particle's 32-bit value into each of its vertices.
		virtual void	FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const = 0;
		// 16: texture coordinates along the ribbon from the texture-U values: u
		// runs from the particle's value to its successor's. The slice's last
		// quad is left alone; an empty index view writes nothing.
		virtual void	FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
												  const SRibbonUVFlags &flags) const = 0;
		// 17, 18: the corners of each particle's atlas rectangle (and the next one).
		virtual void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
											   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		virtual void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
												 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		// 19, 20: slot 16 inside each segment's atlas rectangle (and the next one).
		virtual void	FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
													   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const = 0;
		virtual void	FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
														 const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
														 const SRibbonUVFlags &flags) const = 0;

	protected:
		CRibbonBillboarder(u32 verticesPerParticle, u32 indicesPerParticle)
		:	m_VerticesPerParticle(verticesPerParticle), m_IndicesPerParticle(indicesPerParticle) {}

	private:
		u32		m_VerticesPerParticle;
		u32		m_IndicesPerParticle;
	};

	//----------------------------------------------------------------------------
	// The wide lines: one quad of 4 vertices and 6 indices per particle, from
	// the particle to its successor in the ribbon. Vertices 0 and 1 lie at the
	// particle, on the + and - side of the line, vertices 2 and 3 at the
	// successor; the triangles are (0, 1, 2) and (2, 1, 3). A particle that ends
	// its ribbon (or stands alone) owns an all-zero quad.
	//
	// Positions. Each particle's pair is P +- w n, with w its width and n a unit
	// side vector. T is the ribbon's local direction, P(i+1) - P(i-1), or the
	// one-sided difference at a ribbon's ends:
	//   camera-facing  n = normalize(T x E), E = sg (P - camera), where the
	//                  particle ending its ribbon takes P of its predecessor;
	//   axis           n = normalize((sg axis) x T);
	//   axis side      n = normalize(axis).
	// sg is the global frame's handedness sign. A zero cross product or axis
	// gives NaN pairs: the kernels do not guard against it.
	//
	// Normals bend from flat = sg (T/|T| x n) towards the pair's side by the
	// bending factor k, unclamped: (1 - k) flat +- k n. Tangents are T/|T| (-n
	// with RotateTexture), negated with FlipU, w = -1 when FlipU equals FlipV
	// else +1; with a texture-U stream, where it decreases along a segment the
	// segment's tangents flip their sign (w only, with RotateTexture). The
	// normals and tangents of an all-zero quad are zeros.
	//
	// UV factors describe each quad's taper: r1 = |v3 - v1| / |v2 - v0| and
	// r2 = |v3 - v2| / |v1 - v0|; the float2 form gives (0, 0), (r1, r2),
	// (r1, r2), (0, 0), the float4 form (1, 1, 1, 1), (r1, 1, 1, 1/r2),
	// (1, r2, 1/r1, 1), (1, 1, 1, 1). A collapsed quad gives non-finite ones.
	//
	// Billboard writes exactly 4 x count vertices of the positions and of the
	// normals, tangents (with normals only) and UV factors asked for, and the
	// same bytes however a request is split into slices. A slice reaching past
	// the sorted entries is cut to them.
	class CRibbonBillboarder_WideLinesQuad : public CRibbonBillboarder
	{
	public:
		CRibbonBillboarder_WideLinesQuad() : CRibbonBillboarder(4, 6) {}
		~CRibbonBillboarder_WideLinesQuad() override {}

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		void	FillIndexPattern(const TMemoryView<u32> &out) const override;
		void	FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const override;
		void	FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const override;
		void	FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const override;
		void	FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										 const SRibbonUVFlags &flags) const override;
		void	FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
										const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
												const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												const SRibbonUVFlags &flags) const override;
		void	FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const override;
		void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const override;
		void	FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const override;
		void	FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										  const SRibbonUVFlags &flags) const override;
		void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
										 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override;
		void	FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
												 const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												 const SRibbonUVFlags &flags) const override;

		// The body of Billboard: the direct kernel call, or 64-particle chunks
		// through a stack block when UV factors are asked for.
		static void	_BillboardRange(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count);
	};

	// Mode 1: the strip faces each particle's axis; the camera takes no part.
	class CRibbonBillboarder_WideLinesQuad_Axis : public CRibbonBillboarder_WideLinesQuad
	{
	public:
		~CRibbonBillboarder_WideLinesQuad_Axis() override {}

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		static void	_BillboardRange(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count);
	};

	// Mode 2: each particle's pair lies along its own axis; positions depend on
	// the particle alone.
	class CRibbonBillboarder_WideLinesQuad_AxisSide : public CRibbonBillboarder_WideLinesQuad
	{
	public:
		~CRibbonBillboarder_WideLinesQuad_AxisSide() override {}

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		static void	_BillboardRange(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count);
	};

	// A new ribbon billboarder for a ribbon mode (ERibbonBillboardMode) and
	// count, allocated with Mem::_RawAlloc and the object flag; null for a mode
	// without a billboarder or when memory runs out. Release it with
	// Mem::Delete. Modes 0 to 2 ignore the count. Modes 3 (tube) and 4
	// (multi-plane, rh_ribbon_axis_billboarders.h) take theirs: 3 to 8
	// segments and 2 to 4 planes fixed, any other stored; a segment count
	// outside 1 to 16 is drawn at the nearer end, a plane count above 8 as 8
	// (each family noted once in the log).
	CRibbonBillboarder	*CreateRibbonBillboarder(u32 ribbonMode, u32 count);
}
