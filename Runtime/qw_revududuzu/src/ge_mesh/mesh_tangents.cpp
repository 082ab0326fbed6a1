// Normals and tangents of mesh streams.
#include "ge_mesh_tangents.h"
#include "ge_revududuzu.h"

#include <math.h>
#include <string.h>

#include "kr_containers_hash.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "mt_fastmaths_trig.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	namespace
	{
		// Both codes must describe the same semantic and format that HasStream and View ask for
		// afterwards, or a newly added stream would not be found.
		constexpr u32	kTangentCode = 0x3DF;
		constexpr u32	kNormalCode = 0x2DE;

		// Triangle k's three indices (minus the base), strips alternating.
		struct STriangles
		{
			const void	*m_Indices;
			bool		m_Is16;
			// Distance between the first indices of two triangles: 3 for lists, 1 for strips.
			u32			m_Step;
			// Subtracted from every index. An index below the base wraps to a huge value, so
			// IndicesInRange rejects it: 2 with base 5 becomes 0xFFFFFFFD.
			u32			m_Base;

			QW_FORCEINLINE u32	At(u32 i) const { return (m_Is16 ? u32(static_cast<const u16*>(m_Indices)[i]) : static_cast<const u32*>(m_Indices)[i]) - m_Base; }
			QW_FORCEINLINE void	Get(u32 k, u32 &i0, u32 &i1, u32 &i2) const
			{
				// Triangle 1 of a list starts at index 3. Triangle 1 of a strip starts at index 1
				// and shares two indices with triangle 0.
				const u32	first = k * m_Step;
				i0 = At(first);
				i1 = At(first + 1);
				i2 = At(first + 2);
				// Winding flips on every second strip triangle, so the last two indices are
				// swapped. Strip indices 0, 1, 2, 3 give triangle 1 as 1, 3, 2.
				if (m_Step == 1 && (k & 1) != 0)
				{
					const u32	t = i1;
					i1 = i2;
					i2 = t;
				}
			}
		};

		// Zero marks a mode without triangles, and both compute functions fail on it.
		u32		StepOf(CMeshIStream::EPrimitive mode)
		{
			return mode == CMeshIStream::TriangleStrip ? 1 : mode == CMeshIStream::TriangleList ? 3 : 0;
		}

		// False (logged) when a triangle names a vertex beyond the positions.
		bool	IndicesInRange(const STriangles &t, u32 triangleCount, u32 vertexCount)
		{
			// Runs over all triangles before anything is written, so the later loops can index
			// positions, normals and sums without further checks.
			for (u32 k = 0; k < triangleCount; ++k)
			{
				u32	i0, i1, i2;
				t.Get(k, i0, i1, i2);
				if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
				{
					CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "triangle %u names a vertex beyond the %u of the mesh", k, vertexCount);
					return false;
				}
			}
			return true;
		}

		template<typename T>
		TStridedMemoryView<T>	View(SMeshStreams &streams, u32 semantic, u32 format)
		{
			// Only reinterprets the address and keeps count and stride. The format passed in must
			// therefore have the layout of T.
			const TStridedMemoryView<u8>	v = streams.BuiltinStream(semantic, format);
			return TStridedMemoryView<T>(reinterpret_cast<T*>(v.Data()), v.Count(), v.Stride());
		}

		bool	HasStream(const SMeshStreams &streams, u32 semantic, u32 format)
		{
			const SVertexDeclaration	&d = streams.m_VStream.m_Descriptor;
			const u32	i = d.FindStream(semantic);
			// The index is checked before Code uses it. The masked comparison needs the whole
			// format to match, so a tangent stream with three floats fails a request for four.
			return i != g_InvalidVertexStreamIndex && (d.Code(i) & VertexStreamCode::kFormatMask) == format;
		}

		// Tests one bit of the enum's number, so it depends on how the primitive values are
		// assigned.
		bool	IsTriangleMode(const SMeshStreams &streams) { return (u32(streams.m_IStream.Primitive()) & 2) == 0; }

		// Maps nearly equal coordinates to identical bits so they can serve as a hash key.
		// Magnitudes below 1 are first rounded to steps of 1e-6, so 0.1234567 becomes about
		// 0.123457. After that every value has its low mantissa bits rounded away. Two close
		// values on opposite sides of a rounding boundary still get different keys.
		float	QuantizeComponent(float x)
		{
			if (fabsf(x) < 1.0f)
			{
				float	t = x * 1e6f;
				if (fabsf(t) < 8388608.0f)
				{
					// The constant is the largest float below 0.5. Adding 0.5 itself would round
					// 0.49999997 up to 1.0 and turn it into 1 instead of 0.
					const float	m = float(s32(fabsf(t) + 0.49999997f));
					t = t < 0.0f ? -m : m;
				}
				x = t * 1e-6f;
			}
			u32	bits;
			memcpy(&bits, &x, 4);
			// Together with clearing the low four bits below, this rounds the bit pattern to a
			// multiple of 16. Low bits 0 to 8 go down and 9 to 15 go up: 0x3F800009 becomes
			// 0x3F800010.
			bits += 7;
			// The mask ignores the sign, so negative zero and the tiniest values all become
			// positive zero. Keys are compared as bytes, where the two zeros would differ.
			if ((bits & 0x7FFFFFF0u) == 0)
				return 0.0f;
			bits &= ~15u;
			memcpy(&x, &bits, 4);
			return x;
		}

		struct SQuantized
		{
			float	m_Xyz[3];
			// Hash and comparison both work on the same 12 bytes, so equal keys have equal hashes.
			bool	operator==(const SQuantized &o) const { return memcmp(m_Xyz, o.m_Xyz, 12) == 0; }
		};
		struct SQuantizedHasher
		{
			static u32	Hash(const SQuantized &q) { return CRawHasher_Murmur3::HashBytes(q.m_Xyz, 12); }
			static bool	Equal(const SQuantized &a, const SQuantized &b) { return a == b; }
		};
	}

	namespace MeshTangents
	{
		// Sums a tangent T and a bitangent B per vertex over its triangles, then makes T
		// perpendicular to the normal and stores the side of B in the fourth component. Normals
		// are expected at unit length, as the projection relies on it. The checks and the
		// allocation come first, so a false result leaves the tangents untouched.
		bool	ComputeTangentSpace(TStridedMemoryView<const CFloat3> p, TStridedMemoryView<const CFloat3> normals,
									TStridedMemoryView<const CFloat2> uv, TStridedMemoryView<CFloat4> tangents,
									const void *indices, u32 indexSize, CMeshIStream::EPrimitive mode, u32 triangleCount,
									u32 indexBase, bool report)
		{
			const u32	step = StepOf(mode);
			if (step == 0)
				return false;
			const u32	n = p.Count();
			const STriangles	t{ indices, indexSize == 2, step, indexBase };
			if (normals.Count() < n || tangents.Count() < n || uv.Count() < n || (triangleCount != 0 && indices == nullptr) || !IndicesInRange(t, triangleCount, n))
				return false;
			if (n == 0)
				return true;
			// T and B, three floats each per vertex, in one zeroed block.
			CFloat3	*acc = static_cast<CFloat3*>(Mem::_RawAlloc(u64(n) * 24));
			if (acc == nullptr)
				return false;
			memset(static_cast<void*>(acc), 0, u64(n) * 24);
			CFloat3	*T = acc;
			CFloat3	*B = acc + n;
			// Turns the cross product used for the fourth component to match the handedness of the
			// global frame.
			const float	s = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
			u32	zeroArea = 0, ambiguous = 0;
			for (u32 k = 0; k < triangleCount; ++k)
			{
				u32	i0, i1, i2;
				t.Get(k, i0, i1, i2);
				const CFloat3	e1 = p[i1] - p[i0];
				const CFloat3	e2 = p[i2] - p[i0];
				// The cross product's length is twice the area, so this counts triangles with an
				// area below 0.00005. They are only counted and still add to the sums.
				if (Cross(e1, e2).LengthSquared() < 1e-8f)
					++zeroArea;
				CFloat2	d1 = uv[i1] - uv[i0];
				CFloat2	d2 = uv[i2] - uv[i0];
				bool	counted = false;
				// A UV edge shorter than 0.0001 gives no usable direction. The unit axes replace
				// both, which makes det 1, tv equal to e1 and bv equal to e2.
				if (d1.LengthSquared() < 1e-8f || d2.LengthSquared() < 1e-8f)
				{
					++ambiguous;
					counted = true;
					d1 = CFloat2(1.0f, 0.0f);
					d2 = CFloat2(0.0f, 1.0f);
				}
				const float	det = d1.x() * d2.y() - d2.x() * d1.y();
				// When det is almost zero, r stays 1 and the unscaled vectors are used, which
				// avoids a huge quotient.
				float		r = 1.0f;
				bool		skip = false;
				if (fabsf(det) >= 1e-8f)
				{
					r = 1.0f / det;
					if (!isfinite(r) || fabsf(r) < 1e-8f)
					{
						if (!counted)
							++ambiguous;
						counted = true;
						skip = true;
					}
				}
				// Here |det| is below 0.0001. The counted flag keeps a triangle from being
				// reported twice, and such a triangle still contributes.
				if (!counted && det * det < 1e-8f)
					++ambiguous;
				if (skip)
					continue;
				// Inverts the 2x2 UV matrix. With d1 = (2, 0) and d2 = (0, 2), det is 4 and r is
				// 0.25, so tv is e1 / 2 and bv is e2 / 2.
				const CFloat3	tv = (e1 * d2.y() - e2 * d1.y()) * r;
				const CFloat3	bv = (e2 * d1.x() - e1 * d2.x()) * r;
				for (u32 i : { i0, i1, i2 })
				{
					T[i] = T[i] + tv;
					B[i] = B[i] + bv;
				}
			}
			if (report && (zeroArea != 0 || ambiguous != 0))
				CLog::Log(LogLevel_Warning, Revududuzu::MeshLogClass(), "Problematic mesh: %d zero-area triangles, %d ambiguous UV coords", int(zeroArea), int(ambiguous));
			u32	nullTangents = 0;
			for (u32 j = 0; j < n; ++j)
			{
				const CFloat3	N = normals[j];
				// Removes the part of T along the normal. N = (0, 0, 1) and T = (3, 0, 4) leave
				// (3, 0, 0), stored as (1, 0, 0).
				const CFloat3	g = T[j] - N * Dot(N, T[j]);
				CFloat4	out;
				if (g.LengthSquared() > 1e-10f)
					out = CFloat4(g * (1.0f / g.Length()), 0.0f);
				else
				{
					// Vertices used by no triangle, and those whose sums cancel or run along the
					// normal, get this fixed axis.
					out = CFloat4(1.0f, 0.0f, 0.0f, 0.0f);
					++nullTangents;
				}
				// A zero product, as for a vertex with empty sums, counts as +1, so the fourth
				// component is always +1 or -1.
				out[3] = Dot(Cross(N, T[j]) * s, B[j]) < 0.0f ? -1.0f : 1.0f;
				tangents[j] = out;
			}
			if (report && nullTangents != 0)
				CLog::Log(LogLevel_Warning, Revududuzu::MeshLogClass(), "mesh is unfit for tangent-space generation: auto-generation produced %d null tangents.", int(nullTangents));
			Mem::_RawFree(acc);
			return true;
		}

		bool	ComputeVertexNormals(TStridedMemoryView<const CFloat3> p, TStridedMemoryView<CFloat3> normals,
									 const void *indices, u32 indexSize, CMeshIStream::EPrimitive mode, u32 triangleCount,
									 u32 indexBase, bool normalize)
		{
			const u32	step = StepOf(mode);
			if (step == 0)
				return false;
			const u32	n = p.Count();
			const STriangles	t{ indices, indexSize == 2, step, indexBase };
			if (normals.Count() < n || (triangleCount != 0 && indices == nullptr) || !IndicesInRange(t, triangleCount, n))
				return false;
			// The sums start from zero, which also discards old normals of vertices that no
			// triangle uses.
			for (u32 j = 0; j < n; ++j)
				normals[j] = CFloat3(0.0f);
			const float	s = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
			for (u32 k = 0; k < triangleCount; ++k)
			{
				u32	i[3];
				t.Get(k, i[0], i[1], i[2]);
				// Left unnormalized on purpose: its length is twice the area, so larger triangles
				// weigh more. The corner angle multiplies this below.
				const CFloat3	f = Cross(p[i[1]] - p[i[0]], p[i[2]] - p[i[0]]);
				for (u32 c = 0; c < 3; ++c)
				{
					// The two other corners of the triangle: for c = 1 they are i[2] and i[0].
					const u32	a = i[(c + 1) % 3], b = i[(c + 2) % 3];
					const float	angle = FastMaths::FastAcos(Dot((p[a] - p[i[c]]).Normalized(), (p[b] - p[i[c]]).Normalized()));
					// An angle that is not finite would spoil the vertex's whole sum, so that
					// corner falls back to the area weight alone.
					normals[i[c]] = normals[i[c]] + (isfinite(angle) ? f * (angle * s) : f * s);
				}
			}
			if (normalize)
			{
				const CFloat3	up = CCoordinateFrame::AxisVector(Axis_Up, CCoordinateFrame::GlobalFrame());
				for (u32 j = 0; j < n; ++j)
				{
					const CFloat3	v = normals[j];
					// Sums too short to give a direction, including those of unused vertices,
					// become the frame's up axis. Without normalize the weighted sums are returned
					// as they are.
					normals[j] = v.LengthSquared() < 1e-7f ? up : v.Normalized();
				}
			}
			return true;
		}

		bool	GenerateTangents(SMeshStreams &streams)
		{
			if (!HasStream(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3) || !HasStream(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3) ||
				!HasStream(streams, VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2))
				return false;
			if (!IsTriangleMode(streams))
			{
				CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "cannot compute tangent basis for a mesh that's not made of triangles (%d)", int(streams.m_IStream.Primitive()));
				return false;
			}
			const u32	existing = streams.m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent);
			if (existing == g_InvalidVertexStreamIndex)
			{
				// Added before the views are taken, because adding a stream may move the vertex
				// data.
				if (!streams.m_VStream.AddStream(kTangentCode))
					return false;
			}
			else if (!HasStream(streams, VertexSemantic_Tangent, SVertexDeclaration::Format_F32x4))
				return false;		// a tangent stream in another format: not written
			// An empty mesh succeeds, with the tangent stream already declared.
			if (streams.VertexCount() == 0)
				return true;
			const CMeshIStream	&is = streams.m_IStream;
			return ComputeTangentSpace(View<const CFloat3>(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3), View<const CFloat3>(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3),
									   View<const CFloat2>(streams, VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2), View<CFloat4>(streams, VertexSemantic_Tangent, SVertexDeclaration::Format_F32x4),
									   is.RawData(), is.IndexSize(), is.Primitive(), is.PrimitiveCount(), 0, false);
		}

		bool	GenerateTangentsIFN(SMeshStreams &streams)
		{
			// A tangent stream in any format counts as present and is left alone.
			return streams.m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent) != g_InvalidVertexStreamIndex || GenerateTangents(streams);
		}

		bool	GenerateNormals(SMeshStreams &streams, bool normalize)
		{
			if (!HasStream(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3))
				return false;
			if (!IsTriangleMode(streams))
			{
				CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "cannot compute normals for a mesh that's not made of triangles (%d)", int(streams.m_IStream.Primitive()));
				return false;
			}
			const u32	existing = streams.m_VStream.m_Descriptor.FindStream(VertexSemantic_Normal);
			if (existing == g_InvalidVertexStreamIndex)
			{
				// Only a missing stream is added. Existing normals of the right format are
				// overwritten by the computation below.
				if (!streams.m_VStream.AddStream(kNormalCode))
					return false;
			}
			else if (!HasStream(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3))
				return false;
			if (streams.VertexCount() == 0)
				return true;
			const CMeshIStream	&is = streams.m_IStream;
			return ComputeVertexNormals(View<const CFloat3>(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3), View<CFloat3>(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3),
										is.RawData(), is.IndexSize(), is.Primitive(), is.PrimitiveCount(), 0, normalize);
		}

		bool	GenerateNormalsIFN(SMeshStreams &streams, bool normalize)
		{
			return streams.m_VStream.m_Descriptor.FindStream(VertexSemantic_Normal) != g_InvalidVertexStreamIndex || GenerateNormals(streams, normalize);
		}

		// Gives vertices with the same quantized position one shared normal, as happens where a UV
		// seam splits a vertex. The first vertex at a position collects the normals of the others,
		// and the result is copied back to them.
		bool	SmoothNormalsAcrossUVSeams(SMeshStreams &streams)
		{
			if (!HasStream(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3) || !HasStream(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3) || !IsTriangleMode(streams))
				return false;
			const TStridedMemoryView<const CFloat3>	p = View<const CFloat3>(streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			const TStridedMemoryView<CFloat3>		normals = View<CFloat3>(streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3);
			if (p.Count() != normals.Count())
				return false;
			const u32	n = p.Count();
			if (n == 0)
				return true;
			THashMap<SQuantized, u32, SQuantizedHasher>	firstAt;
			TArray<u32>	mapping;
			if (!firstAt.Reserve(n) || !mapping.Resize(n))
				return false;
			// An invalid entry marks a position used once, a vertex's own index marks the
			// collector, and another index names the collector to use.
			for (u32 v = 0; v < n; ++v)
				mapping[v] = kInvalidIndex;
			for (u32 v = 0; v < n; ++v)
			{
				const CFloat3	x = p[v];
				const SQuantized	q{ { QuantizeComponent(x[0]), QuantizeComponent(x[1]), QuantizeComponent(x[2]) } };
				bool	inserted = false;
				u32		*first = firstAt.Insert(q, v, &inserted);
				if (first == nullptr)
					return false;
				if (!inserted)
				{
					// If vertices 0, 3 and 5 coincide, all three entries become 0.
					mapping[v] = *first;
					mapping[*first] = *first;
				}
			}
			for (u32 v = 0; v < n; ++v)
			{
				// The collector is skipped because its own normal is already in the sum.
				if (mapping[v] != kInvalidIndex && mapping[v] != v)
					normals[mapping[v]] = normals[mapping[v]] + normals[v];
			}
			// Has to come between summing and copying, so duplicates receive the finished unit
			// normal. Vertices without duplicates are normalized too.
			for (u32 v = 0; v < n; ++v)
				normals[v] = CFloat3(normals[v]).Normalized();
			for (u32 v = 0; v < n; ++v)
			{
				if (mapping[v] != kInvalidIndex && mapping[v] != v)
					normals[v] = normals[mapping[v]];
			}
			return true;
		}
	}

	bool	CMeshNew::GenerateTangentsIFN()
	{
		if (m_Streams.m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent) != g_InvalidVertexStreamIndex)
			return true;
		if (!MeshTangents::GenerateTangents(m_Streams))
			return false;
		// Listeners hear about it only when tangents were really generated, not when the stream
		// already existed.
		if (m_Listeners.Count() != 0)
			NotifyChanged();
		return true;
	}
}
