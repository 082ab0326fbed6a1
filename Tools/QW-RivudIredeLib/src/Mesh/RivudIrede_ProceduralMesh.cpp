// The five procedural shapes: their counts, the checks before a build, and
// one sequential pass per shape over indices and vertices.
#include "RivudIrede_ProceduralMesh.h"

#include "ge_coordinate_frame.h"
#include "ge_vertex_semantics.h"
#include "kr_containers_array.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr float	kTwoPi = 6.2831855f;
		constexpr float	kPi = 3.1415927f;
		constexpr float	kHalfPi = 1.5707964f;
		// Below this the cap counts as flat. The bent formula divides by the cosine of the rim
		// angle, which tends to zero with the hemisphere value: at 0.0001 the factor is already
		// about 6366.
		constexpr float	kFlatDiskThreshold = 0.0001f;
		// Bytes of one vertex of the five float streams (position 3, normal 3,
		// tangent 4, texture coordinates 2, colour 4), and of one index.
		constexpr u64	kVertexBytes = (3 + 3 + 4 + 2 + 4) * sizeof(float);
		constexpr u64	kIndexBytes = sizeof(u32);

		// Every count as the unsigned value the shapes compute with.
		struct SCounts
		{
			// Held in 64 bits so that the products in Counts are computed wide. A negative field
			// goes through u32 first, so -1 reads as 4294967295 here; Check tests the signed
			// fields instead.
			u64	P, W, H, T, Q;
			explicit SCounts(const SProceduralMeshDesc &d)
			:	P(u32(d.m_PlaneCount)), W(u32(d.m_SubdivisionsWidth)), H(u32(d.m_SubdivisionsHeight)), T(u32(d.m_SubdivisionsTheta)), Q(u32(d.m_SubdivisionsPhi)) {}
		};

		// The frame's directions and signs, read once per build.
		struct SFrame
		{
			CFloat3	R, U, F;
			// Goes, with a sign that depends on the shape, into the fourth tangent component.
			float	h;
			// Decides in BuildBatch whether the finished triangles are flipped.
			bool	rightHanded;
		};

		SFrame	ReadFrame()
		{
			const ECoordinateFrame	g = CCoordinateFrame::GlobalFrame();
			return SFrame{ CCoordinateFrame::AxisVector(Axis_Right, g), CCoordinateFrame::AxisVector(Axis_Up, g), CCoordinateFrame::AxisVector(Axis_Forward, g),
						   CCoordinateFrame::HandednessSign(g), CCoordinateFrame::IsRightHanded(g) };
		}

		// Sequential writes of every stream from vertex 0.
		struct SVertexEmitter
		{
			SVertexWriteCursor	&m_Cursor;

			// Writes one vertex and steps four streams forward by their own strides. The order of
			// calls is the vertex numbering the index code relies on, and nothing here checks the
			// end of the streams, so a shape must emit exactly the number of vertices Counts
			// gives. Colour is left alone, for BuildBatch to fill.
			void	Emit(const CFloat3 &position, const CFloat3 &normal, const CFloat4 &tangent, const CFloat2 &uv)
			{
				memcpy(m_Cursor.m_Position, position.Data(), sizeof(CFloat3));
				m_Cursor.m_Position += m_Cursor.m_PositionStride;
				memcpy(m_Cursor.m_Normal, normal.Data(), sizeof(CFloat3));
				m_Cursor.m_Normal += m_Cursor.m_NormalStride;
				memcpy(m_Cursor.m_Tangent, tangent.Data(), sizeof(CFloat4));
				m_Cursor.m_Tangent += m_Cursor.m_TangentStride;
				// The batch declares its texture coordinates as two floats.
				memcpy(m_Cursor.m_Texcoord, uv.Data(), sizeof(CFloat2));
				m_Cursor.m_Texcoord += m_Cursor.m_TexcoordStride;
			}
		};

		// cos and sin of x (1 / T) 2 pi for the T + 1 segments, computed once
		// per shape (the same floats as per vertex).
		struct SSegmentAngles
		{
			// Holds T + 1 entries: the last is the first direction again after a full turn, so the
			// seam has two vertices, one with u = 0 and one with u = 1.
			TArray<CFloat2>	m_CosSin;

			bool	Build(u32 T)
			{
				if (!m_CosSin.Resize(T + 1))
					return false;
				const float	invT = 1.0f / float(T);
				for (u32 x = 0; x <= T; ++x)
				{
					// With T = 4, x = 1 gives a quarter turn. At x = T the sine is about 1.7e-7
					// and not exactly 0, so the two seam vertices agree only to rounding.
					const float	theta = (float(x) * invT) * kTwoPi;
					m_CosSin[x] = CFloat2(cosf(theta), sinf(theta));
				}
				return true;
			}
		};

		// The two ways of cutting the quad whose lower-left vertex is v.
		u32	*SplitA(u32 *out, u32 v, u32 row)
		{
			// The diagonal joins v + 1 and v + row. With v = 0 and row = 3 the triangles are 0, 3,
			// 1 and 1, 3, 4, clockwise when columns run right and rows run up.
			out[0] = v; out[1] = v + row; out[2] = v + 1;
			out[3] = v + 1; out[4] = v + row; out[5] = v + row + 1;
			return out + 6;
		}

		u32	*SplitB(u32 *out, u32 v, u32 row)
		{
			// The diagonal joins v and v + row + 1. With v = 0 and row = 3 the triangles are 1, 4,
			// 0 and 0, 4, 3. This winding is the opposite of SplitA, so the two are not
			// interchangeable: swapping them turns the surface inside out.
			out[0] = v + 1; out[1] = v + row + 1; out[2] = v;
			out[3] = v; out[4] = v + row + 1; out[5] = v + row;
			return out + 6;
		}

		// Quads of a grid of `rows` x `columns` cells, `row` vertices per row from `base`.
		u32	*GridIndices(u32 *out, u32 base, u32 rows, u32 columns, u32 row, bool splitB)
		{
			// Writes 6 * rows * columns indices and returns the position after them, so that faces
			// can be chained. The callers pass row = columns + 1, as each row has one vertex more
			// than it has cells. Zero rows write nothing.
			for (u32 y = 0; y < rows; ++y)
			{
				for (u32 x = 0; x < columns; ++x)
					out = splitB ? SplitB(out, base + y * row + x, row) : SplitA(out, base + y * row + x, row);
			}
			return out;
		}

		// Emits P rectangles that all pass through the Forward axis, turned about it in equal
		// steps of a full circle. P = 1 gives one facing Up; P = 2 adds the same rectangle turned
		// half round, facing the other way.
		void	BuildPlane(const SProceduralMeshDesc &d, const SFrame &f, u32 *indices, SVertexEmitter &e)
		{
			const SCounts	c(d);
			const u32		P = u32(c.P), W = u32(c.W), H = u32(c.H), row = W + 1;
			const float		invP = 1.0f / float(P), invW = 1.0f / float(W), invH = 1.0f / float(H);
			const CFloat3	sF = d.m_Scale * f.F;
			for (u32 p = 0; p < P; ++p)
			{
				const float		theta = (float(p) * invP) * kTwoPi;
				const float		ct = cosf(theta), st = sinf(theta);
				const CFloat3	D = ct * f.R + st * f.U;
				const CFloat3	sD = d.m_Scale * D;
				// D turned a quarter further about Forward, so it stays perpendicular to the
				// plane. It is built from the unscaled axes and keeps unit length whatever the
				// scale.
				const CFloat3	normal = ct * f.U - st * f.R;
				const CFloat4	tangent(D, -f.h);
				for (u32 y = 0; y <= H; ++y)
				{
					const float	fy = float(y) * invH;
					for (u32 x = 0; x <= W; ++x)
					{
						const float	fx = float(x) * invW;
						// Rows start on the +Forward side and move back as fy grows, which is the
						// layout SplitA needs to face along the normal.
						e.Emit((fx - 0.5f) * sD - (fy - 0.5f) * sF, normal, tangent, CFloat2(fx, fy));
					}
				}
				indices = GridIndices(indices, p * row * (H + 1), H, W, row, false);
			}
		}

		// Each face has its own grid of vertices, so corners are not shared and every face keeps
		// its flat normal and its full 0 to 1 texture range.
		void	BuildCube(const SProceduralMeshDesc &d, const SFrame &f, u32 *indices, SVertexEmitter &e)
		{
			const SCounts	c(d);
			const u32		W = u32(c.W), H = u32(c.H), row = W + 1;
			const float		invW = 1.0f / float(W), invH = 1.0f / float(H);
			const CFloat3	axes[3] = { f.R, f.U, f.F };
			// Per face: the first and second grid axes and their signs.
			static const struct { u8 a; s8 sa; u8 b; s8 sb; }	kFaces[6] =
			{
				{ 2, -1, 1, -1 }, { 2, +1, 1, -1 }, { 0, +1, 2, +1 }, { 0, +1, 2, -1 }, { 0, +1, 1, -1 }, { 0, -1, 1, -1 },
			};
			// Faces come in pairs along Right, Up and Forward, the negative side first: k = 3
			// gives axis 1 and s = +1, the face on +Up. In a right-handed frame the signs in the
			// table make a cross b point against the outward normal on all six; an entry that
			// breaks this would have its triangles facing inwards.
			for (u32 k = 0; k < 6; ++k)
			{
				const float		s = (k & 1) != 0 ? 1.0f : -1.0f;
				const CFloat3	n = axes[k / 2];
				const CFloat3	a = float(kFaces[k].sa) * axes[kFaces[k].a];
				const CFloat3	b = float(kFaces[k].sb) * axes[kFaces[k].b];
				const CFloat3	normal = s * n;
				const CFloat4	tangent(a, -f.h);
				const CFloat3	centre = (0.5f * s) * n;
				for (u32 y = 0; y <= H; ++y)
				{
					const float	fy = float(y) * invH;
					for (u32 x = 0; x <= W; ++x)
					{
						const float	fx = float(x) * invW;
						e.Emit(d.m_Scale * (centre + (fx - 0.5f) * a + (fy - 0.5f) * b), normal, tangent, CFloat2(fx, fy));
					}
				}
				indices = GridIndices(indices, k * row * (H + 1), H, W, row, false);
			}
		}

		// The cap shared by both disk layouts.
		struct SDiskCap
		{
			float	m, k, b;
			bool	bent;

			// Fits a sphere arc whose rim has radius 1 and height 0. For m = 0.5 the rim angle is
			// 45 degrees, k is 1.4142 and b is -1, so the top is at k + b = 0.4142. For m = 1 it
			// is a full hemisphere with k = 1 and b = 0. When flat, k and b are both 0 and the
			// centre lies at height 0.
			explicit SDiskCap(float hemisphere) : m(hemisphere), k(0.0f), b(0.0f), bent(hemisphere >= kFlatDiskThreshold)
			{
				const float	alpha0 = (1.0f - m) * kHalfPi;
				if (bent)
					k = 1.0f / cosf(alpha0);
				b = -sinf(alpha0) * k;
			}

			// Radius and height of the ring at fraction t, and its angle.
			void	Ring(float t, float &rho, float &z, float &alpha) const
			{
				// Runs from a right angle at the centre, t = 0, down to the rim angle at t = 1.
				// Bent rings are therefore evenly spaced in angle, flat ones in radius.
				alpha = (1.0f - m * t) * kHalfPi;
				rho = bent ? k * cosf(alpha) : t;
				z = bent ? k * sinf(alpha) + b : 0.0f;
			}
		};

		// The polar layout gives the centre a whole ring of T + 1 vertices, each with its own u.
		// The other layout has a single centre vertex, number 0, and starts its rings at r = 1.
		// Returns false, before emitting anything, if the angle table can't be allocated.
		bool	BuildDisk(const SProceduralMeshDesc &d, const SFrame &f, u32 *indices, SVertexEmitter &e)
		{
			const SCounts	c(d);
			const u32		W = u32(c.W), T = u32(c.T), row = T + 1;
			const float		invW = 1.0f / float(W), invT = 1.0f / float(T);
			SSegmentAngles	angles;
			if (!angles.Build(T))
				return false;
			const SDiskCap	cap(d.m_Hemisphere);
			const CFloat3	halfS = 0.5f * d.m_Scale;
			const bool		polar = d.m_DiskUVMode == DiskUV_Polar;
			const CFloat4	flatTangent(f.R, -f.h);
			if (!polar)
				e.Emit(halfS * ((cap.k + cap.b) * f.U), f.U, flatTangent, CFloat2(0.5f, 0.5f));
			for (u32 r = polar ? 0 : 1; r <= W; ++r)
			{
				const float	t = float(r) * invW;
				float		rho, z, alpha;
				cap.Ring(t, rho, z, alpha);
				const float	ca = cosf(alpha), sa = sinf(alpha);
				for (u32 x = 0; x <= T; ++x)
				{
					const float		fx = float(x) * invT;
					const float		ct = angles.m_CosSin[x].x(), st = angles.m_CosSin[x].y();
					// Turns from Right towards -Forward as the angle grows. The cylinder and the
					// sphere use the same direction.
					const CFloat3	dir = ct * f.R - st * f.F;
					const CFloat3	position = halfS * (rho * dir + z * f.U);
					const CFloat3	normal = ca * dir + sa * f.U;
					if (polar)
						e.Emit(position, normal, CFloat4(-st * f.R - ct * f.F, f.h), CFloat2(fx, t));
					else
						e.Emit(position, normal, flatTangent, CFloat2(0.5f + 0.5f * t * ct, 0.5f + 0.5f * t * st));
				}
			}
			if (polar)
			{
				// One triangle of each cell in the first row has two corners on the centre and so
				// no area. They are kept, as Counts includes them.
				GridIndices(indices, 0, W, T, row, true);
				return true;
			}
			// A fan around vertex 0. Ring one starts at vertex 1, so x = 0 gives 0, 2, 1, wound
			// the same way as SplitB.
			for (u32 x = 0; x < T; ++x, indices += 3)
			{
				indices[0] = 0;
				indices[1] = x + 2;
				indices[2] = x + 1;
			}
			// Joins the remaining rings, after the fan's indices. With W = 1 there are no rows and
			// the fan is the whole disk.
			GridIndices(indices, 1, W - 1, T, row, true);
			return true;
		}

		// An open tube: no caps are made at either end.
		bool	BuildCylinder(const SProceduralMeshDesc &d, const SFrame &f, u32 *indices, SVertexEmitter &e)
		{
			const SCounts	c(d);
			const u32		H = u32(c.H), T = u32(c.T), row = T + 1;
			const float		invH = 1.0f / float(H), invT = 1.0f / float(T);
			const CFloat3	halfS = 0.5f * d.m_Scale;
			SSegmentAngles	angles;
			if (!angles.Build(T))
				return false;
			for (u32 y = 0; y <= H; ++y)
			{
				const float	fy = float(y) * invH;
				for (u32 x = 0; x <= T; ++x)
				{
					const float		fx = float(x) * invT;
					const float		ct = angles.m_CosSin[x].x(), st = angles.m_CosSin[x].y();
					const CFloat3	dir = ct * f.R - st * f.F;
					// The height is not scaled: one unit along Up.
					e.Emit(halfS * dir + (fy - 0.5f) * f.U, dir, CFloat4(-st * f.R - ct * f.F, f.h), CFloat2(fx, 1.0f - fy));
				}
			}
			// Rows climb along Up here, while the sphere's descend, hence the other cut to keep
			// the triangles facing outwards.
			GridIndices(indices, 0, H, T, row, false);
			return true;
		}

		bool	BuildSphere(const SProceduralMeshDesc &d, const SFrame &f, u32 *indices, SVertexEmitter &e)
		{
			const SCounts	c(d);
			const u32		Q = u32(c.Q), T = u32(c.T), row = T + 1;
			const float		invQ = 1.0f / float(Q), invT = 1.0f / float(T);
			const CFloat3	halfS = 0.5f * d.m_Scale;
			SSegmentAngles	angles;
			if (!angles.Build(T))
				return false;
			for (u32 i = 0; i <= Q; ++i)
			{
				const float	fi = float(i) * invQ;
				// Goes from the top pole to the bottom one: with Q = 2 the rows are at +Up, the
				// equator and -Up. Each pole is a full row of T + 1 vertices, so the cells
				// touching it contain a triangle without area.
				const float	phi = (fi - 0.5f) * kPi;
				const float	cp = cosf(phi), sp = sinf(phi);
				for (u32 x = 0; x <= T; ++x)
				{
					const float		fx = float(x) * invT;
					const float		ct = angles.m_CosSin[x].x(), st = angles.m_CosSin[x].y();
					const CFloat3	dir = ct * f.R - st * f.F;
					const CFloat3	normal = cp * dir - sp * f.U;
					e.Emit(halfS * normal, normal, CFloat4(-st * f.R - ct * f.F, f.h), CFloat2(fx, fi));
				}
			}
			GridIndices(indices, 0, Q, T, row, true);
			return true;
		}

		struct SMinimum
		{
			const char	*m_Name;
			s32			m_Value;
			s32			m_Minimum;
		};
	}

	// These formulas must match what the Build functions write, since BuildBatch sizes the streams
	// from them. An unknown source type returns false with both counts at 0.
	bool	ProceduralMeshes::Counts(const SProceduralMeshDesc &desc, u64 &outVertices, u64 &outIndices)
	{
		const SCounts	c(desc);
		outVertices = 0;
		outIndices = 0;
		switch (desc.m_SourceType)
		{
		case GeometrySource_Plane:
			outVertices = c.P * (c.W + 1) * (c.H + 1);
			outIndices = 6 * c.P * c.W * c.H;
			return true;
		case GeometrySource_Cube:
			outVertices = 6 * (c.W + 1) * (c.H + 1);
			outIndices = 36 * c.W * c.H;
			return true;
		case GeometrySource_Disk:
			if (desc.m_DiskUVMode == DiskUV_Polar)
			{
				outVertices = (c.W + 1) * (c.T + 1);
				outIndices = 6 * c.W * c.T;
			}
			else
			{
				// With W = 3 and T = 4 this is 1 + 3 * 5 = 16 vertices, and below 4 * (6 * 2 + 3)
				// = 60 indices: 12 for the fan and 48 for the two outer rows.
				outVertices = 1 + c.W * (c.T + 1);
				// W = 0 would make this negative: Check refuses it first.
				outIndices = c.W != 0 ? c.T * (6 * (c.W - 1) + 3) : 0;
			}
			return true;
		case GeometrySource_Cylinder:
			outVertices = (c.H + 1) * (c.T + 1);
			outIndices = 6 * c.H * c.T;
			return true;
		case GeometrySource_Sphere:
			outVertices = (c.Q + 1) * (c.T + 1);
			outIndices = 6 * c.Q * c.T;
			return true;
		default:
			return false;
		}
	}

	// Stops at the first problem and reports only that one. The messages pointer may be null, and
	// an unknown source type is refused without a message.
	bool	ProceduralMeshes::Check(const SProceduralMeshDesc &desc, CMessageStream *messages)
	{
		const SMinimum	P{ "PlaneCount", desc.m_PlaneCount, 1 }, W{ "SubdivisionsWidth", desc.m_SubdivisionsWidth, 1 };
		const SMinimum	H{ "SubdivisionsHeight", desc.m_SubdivisionsHeight, 1 }, T{ "SubdivisionsTheta", desc.m_SubdivisionsTheta, 2 };
		const SMinimum	Q{ "SubdivisionsPhi", desc.m_SubdivisionsPhi, 2 };
		// The counts each shape reads, in declaration order.
		SMinimum	used[3] = { P, P, P };
		u32			n = 0;
		switch (desc.m_SourceType)
		{
		case GeometrySource_Plane:		used[0] = P; used[1] = W; used[2] = H; n = 3; break;
		case GeometrySource_Cube:		used[0] = W; used[1] = H; n = 2; break;
		case GeometrySource_Disk:		used[0] = W; used[1] = T; n = 2; break;
		case GeometrySource_Cylinder:	used[0] = H; used[1] = T; n = 2; break;
		case GeometrySource_Sphere:		used[0] = T; used[1] = Q; n = 2; break;
		default:						return false;
		}
		for (u32 i = 0; i < n; ++i)
		{
			if (used[i].m_Value < used[i].m_Minimum)
			{
				if (messages != nullptr)
					messages->Error("Invalid procedural mesh: %s is %d, at least %d is needed", used[i].m_Name, used[i].m_Value, used[i].m_Minimum);
				return false;
			}
		}
		u64	vertices = 0, indices = 0;
		// The result can be ignored, as the switch above has already refused the types Counts
		// doesn't know.
		Counts(desc, vertices, indices);
		// The counts of positive 32-bit fields stay far below 2^64: no product wraps.
		if (vertices > 0xFFFFFFFFull || indices > 0xFFFFFFFFull)
		{
			if (messages != nullptr)
				messages->Error("Invalid procedural mesh: %llu vertices and %llu indices exceed the 32-bit limit", (unsigned long long)vertices, (unsigned long long)indices);
			return false;
		}
		// Counts inside 32 bits can still ask for tens of gigabytes.
		const u64	bytes = vertices * kVertexBytes + indices * kIndexBytes;
		// A cylinder with H = T = 4000 has 16008001 vertices and 96000000 indices, about 1.41e9
		// bytes, and is refused although both counts fit in 32 bits.
		if (bytes > kMaxStreamBytes)
		{
			if (messages != nullptr)
				messages->Error("Invalid procedural mesh: %llu vertices and %llu indices take %llu bytes, more than the %llu bytes (1 GiB) a procedural mesh may take",
								(unsigned long long)vertices, (unsigned long long)indices, (unsigned long long)bytes, (unsigned long long)kMaxStreamBytes);
			return false;
		}
		return true;
	}

	// Returns null on any failure. It runs Check without a message stream, so a caller that wants
	// the reason must call Check itself.
	PResourceMeshBatch	ProceduralMeshes::BuildBatch(const SProceduralMeshDesc &desc)
	{
		u64	vertexCount = 0, indexCount = 0;
		if (!Check(desc, nullptr) || !Counts(desc, vertexCount, indexCount) || vertexCount == 0 || indexCount == 0)
			return nullptr;
		const PMeshNew	mesh = Mem::New<CMeshNew>();
		if (mesh == nullptr)
			return nullptr;
		SMeshStreams	&streams = mesh->Streams();
		streams.m_IStream.SetPrimitive(CMeshIStream::TriangleList);
		// The shapes write through a u32 pointer, so the index size has to be four bytes.
		if (!streams.m_IStream.SetIndexSize(4))
			return nullptr;
		SVertexDeclaration	declaration;
		const u32	codes[5] =
		{
			0x11E, 0x25E, 0x31F,
			(VertexSemantics::UvStreamName(0) << VertexStreamCode::kSemanticShift) | 0x5D,
			(VertexSemantics::ColorStreamName(0) << VertexStreamCode::kSemanticShift) | 0x1F,
		};
		for (u32 code : codes)
		{
			if (!declaration.InsertCode(code))
				return nullptr;
		}
		if (!streams.m_VStream.Reformat(declaration, false) ||
			!streams.m_IStream.Resize(u32(indexCount)) || !streams.m_VStream.Resize(u32(vertexCount)))
			return nullptr;

		const SFrame	frame = ReadFrame();
		// Taken after Resize, since resizing may move the storage.
		u32				*indices = static_cast<u32*>(streams.m_IStream.RawData());
		{
			SVertexWriteCursor	cursor(&streams.m_VStream, 0, SVertexWriteCursor::Want_Position | SVertexWriteCursor::Want_Normal |
									   SVertexWriteCursor::Want_Tangent | SVertexWriteCursor::Want_Color | SVertexWriteCursor::Want_Texcoord);
			if (cursor.m_Position == nullptr || cursor.m_Normal == nullptr || cursor.m_Tangent == nullptr || cursor.m_Texcoord == nullptr || cursor.m_Color == nullptr)
				return nullptr;
			SVertexEmitter	emitter{ cursor };
			bool			built = true;
			switch (desc.m_SourceType)
			{
			case GeometrySource_Plane:		BuildPlane(desc, frame, indices, emitter); break;
			case GeometrySource_Cube:		BuildCube(desc, frame, indices, emitter); break;
			case GeometrySource_Disk:		built = BuildDisk(desc, frame, indices, emitter); break;
			case GeometrySource_Cylinder:	built = BuildCylinder(desc, frame, indices, emitter); break;
			// Only the sphere can get here, because Check has refused every other type. A new
			// shape needs its own case, or it would be built as a sphere.
			default:						built = BuildSphere(desc, frame, indices, emitter); break;
			}
			if (!built)
				return nullptr;
			// Emit never moves the colour pointer, so it still stands at vertex 0 and one call
			// covers the whole stream.
			cursor.FillColor(desc.m_VertexColor, u32(vertexCount));
		}
		// The shapes wind their triangles for a right-handed frame. In a left-handed one the same
		// indices would face inwards, so they are all flipped here, once the last index is
		// written.
		if (!frame.rightHanded)
			CMeshIStream::FlipHandedness(indices, u32(indexCount), 4, CMeshIStream::TriangleList);
		mesh->RecomputeSurfaceAndVolume();
		mesh->RebuildBounds();
		const PResourceMeshBatch	batch = Mem::New<CResourceMeshBatch>(mesh);
		if (batch == nullptr)
			return nullptr;
		batch->m_MaterialName = CString("Unknown material");
		return batch;
	}
}
