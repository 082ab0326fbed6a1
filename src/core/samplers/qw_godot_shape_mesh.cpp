// A Godot mesh or polygon shape as one runtime triangle mesh.
#include "qw_godot_shape_mesh.h"

#include "core/qw_failed_condition.h"

#include "ge_mesh_kdtree.h"
#include "ge_vertex_semantics.h"
#include "kr_containers_array.h"
#include "kr_mem.h"

#include <cstring>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/concave_polygon_shape3d.hpp>
#include <godot/classes/convex_polygon_shape3d.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/dictionary.hpp>
#include <godot/variant/packed_color_array.hpp>
#include <godot/variant/packed_int32_array.hpp>
#include <godot/variant/packed_vector2_array.hpp>
#include <godot/variant/packed_vector3_array.hpp>

namespace Flarewisp
{
	namespace
	{
		// The messages are the shape sampler's, whose rebuild this is.
		constexpr const char	*kSource = "src/core/samplers/qw_attribute_sampler_shape";
		// Build passes this as the function name in its prints, with kSource as the file.
		constexpr const char	*kFunction = "_changed";
		// Build puts this in front of a reason when it prints; an SRefusal carries the bare
		// reason, so a caller of BuildTriangles can word its own report.
		constexpr const char	*kSamplerPrefix = "QWAttributeSamplerShape: ";
		constexpr const char	*kInvalidIndices = "given mesh has invalid index buffer.";
		constexpr const char	*kInvalidVertices = "given mesh has invalid vertex buffer.";
		constexpr const char	*kNoTriangles = "given mesh does not contain a triangles surface.";
		constexpr s64			kTriangles = 3;		// Mesh.PRIMITIVE_TRIANGLES
		constexpr s64			kVertexArray = 0;	// Mesh.ARRAY_VERTEX
		constexpr s64			kNormalArray = 1;	// Mesh.ARRAY_NORMAL
		constexpr s64			kColorArray = 3;	// Mesh.ARRAY_COLOR
		// _FromArrays adds the set number to this, so sets 0 and 1 read slots 4 and 5.
		constexpr s64			kUvArray = 4;		// Mesh.ARRAY_TEX_UV, then ARRAY_TEX_UV2
		constexpr s64			kIndexArray = 12;	// Mesh.ARRAY_INDEX
		constexpr u32			kUvSets = 2;

		// One triangle surface; an empty optional array is absent.
		struct SSurface
		{
			// The length of this array is the surface's vertex count, against which the indices
			// and the optional arrays are checked.
			godot::PackedVector3Array	m_Positions;
			godot::PackedVector3Array	m_Normals;
			godot::PackedVector2Array	m_Uvs[kUvSets];
			godot::PackedColorArray		m_Colors;
			godot::PackedInt32Array		m_Indices;		// empty: the vertices in order
			// Zero until _CheckSurface fills it: the index array's length, or the vertex count
			// when there is no index array.
			u32							m_IndexCount = 0;
		};

		template<typename TArray>
		TArray	_Entry(const godot::Array &arrays, s64 index, godot::Variant::Type type)
		{
			// The size is tested first, so a short array is not read past its end. A null slot or
			// one of another type gives an empty array, which the later steps take as absent.
			if (arrays.size() > index && arrays[index].get_type() == type)
				return arrays[index];
			return TArray();
		}

		SSurface	_FromArrays(const godot::Array &arrays)
		{
			SSurface	s;
			s.m_Positions = _Entry<godot::PackedVector3Array>(arrays, kVertexArray, godot::Variant::PACKED_VECTOR3_ARRAY);
			s.m_Normals = _Entry<godot::PackedVector3Array>(arrays, kNormalArray, godot::Variant::PACKED_VECTOR3_ARRAY);
			for (u32 set = 0; set < kUvSets; ++set)
				s.m_Uvs[set] = _Entry<godot::PackedVector2Array>(arrays, kUvArray + set, godot::Variant::PACKED_VECTOR2_ARRAY);
			s.m_Colors = _Entry<godot::PackedColorArray>(arrays, kColorArray, godot::Variant::PACKED_COLOR_ARRAY);
			s.m_Indices = _Entry<godot::PackedInt32Array>(arrays, kIndexArray, godot::Variant::PACKED_INT32_ARRAY);
			return s;
		}

		// The triangle surfaces of a mesh, read from the rendering server's
		// description of each surface.
		void	_TriangleSurfaces(godot::Mesh &mesh, TArray<SSurface> &out)
		{
			godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
			const godot::RID		rid = mesh.get_rid();
			const int32_t			count = mesh.get_surface_count();
			for (int32_t i = 0; i < count; ++i)
			{
				const godot::Dictionary	surface = server->mesh_get_surface(rid, i);
				// A description without the key gives a nil Variant, which fails the type test
				// below, and the surface is skipped.
				const godot::Variant	primitive = surface.get("primitive", godot::Variant());
				if (primitive.get_type() == godot::Variant::INT && int64_t(primitive) == kTriangles)
					out.PushBack(_FromArrays(mesh.surface_get_arrays(i)));
			}
		}

		// The surfaces of the resource; false (reported) when it has none.
		bool	_ReadSurfaces(godot::Resource &resource, TArray<SSurface> &out)
		{
			// A resource that passes none of the three casts leaves `out` empty and ends in the
			// report at the bottom.
			if (godot::ConvexPolygonShape3D *convex = godot::Object::cast_to<godot::ConvexPolygonShape3D>(&resource))
			{
				const godot::Ref<godot::ArrayMesh>	debug = convex->get_debug_mesh();
				// Without a debug mesh nothing is read, and the empty list is reported just below.
				if (debug.is_valid())
					_TriangleSurfaces(*debug.ptr(), out);
				if (out.Empty())
				{
					godot::_err_print_error(kFunction, kSource, __LINE__, "Condition \"array.is_empty()\" is true.", "ConvexPolygonShape3D's debug mesh did not contain a surface with triangles.");
					return false;
				}
				return true;
			}
			if (const godot::ConcavePolygonShape3D *concave = godot::Object::cast_to<godot::ConcavePolygonShape3D>(&resource))
			{
				// The faces are plain corner triples, so no index array is set and the vertices
				// are read in order. A shape without faces still yields one surface here;
				// _CheckSurface then refuses it for its zero vertices.
				SSurface	faces;
				faces.m_Positions = concave->get_faces();
				return out.PushBack(faces) != kInvalidIndex;
			}
			if (godot::Mesh *mesh = godot::Object::cast_to<godot::Mesh>(&resource))
				_TriangleSurfaces(*mesh, out);
			if (out.Empty())
			{
				report_error(kFunction, kSource, __LINE__, "Method/function failed.", "%s%s", kSamplerPrefix, kNoTriangles);
				return false;
			}
			return true;
		}

		// Whole triangles, every index among the positions (the runtime reads
		// each as a vertex). Optional arrays of another length than the
		// positions are dropped.
		bool	_CheckSurface(SSurface &s, GodotShapeMesh::SRefusal &outRefusal)
		{
			// Everything _Build does later without a test of its own rests on this function: whole
			// triangles, indices in range, and optional arrays that are either empty or exactly as
			// long as the positions.
			const int64_t	vertexCount = s.m_Positions.size();
			if (vertexCount == 0)
			{
				outRefusal = { "Condition \"vertex_count == 0\" is true.", kInvalidVertices };
				return false;
			}
			// Four vertices with six indices make two triangles. Four vertices without indices
			// count as four corners, and 4 % 3 = 1 refuses them.
			const int64_t	indexCount = s.m_Indices.is_empty() ? vertexCount : s.m_Indices.size();
			bool	valid = indexCount % 3 == 0 && vertexCount <= int64_t(0x7FFFFFFF) && indexCount <= int64_t(0x7FFFFFFF);
			const int32_t	*index = s.m_Indices.ptr();
			// `valid` in the condition ends the scan at the first bad index and skips it when the
			// counts have already failed. Without an index array the loop does not run, so the
			// pointer is not read.
			for (int64_t i = 0; valid && i < s.m_Indices.size(); ++i)
				valid = index[i] >= 0 && index[i] < vertexCount;
			if (!valid)
			{
				outRefusal = { "Condition \"index out of range or count not a multiple of 3\" is true.", kInvalidIndices };
				return false;
			}
			// The cast loses nothing, as the count was held to 0x7FFFFFFF above.
			s.m_IndexCount = u32(indexCount);
			// A wrong length costs the surface this array, not the mesh. Emptying it keeps it out
			// of the stream flags in _Build and makes its copy there a copy of zero elements.
			if (s.m_Normals.size() != vertexCount)
				s.m_Normals = godot::PackedVector3Array();
			for (godot::PackedVector2Array &uvs : s.m_Uvs)
				if (uvs.size() != vertexCount)
					uvs = godot::PackedVector2Array();
			if (s.m_Colors.size() != vertexCount)
				s.m_Colors = godot::PackedColorArray();
			return true;
		}

		// `count` elements of `bytes` bytes into a stream of the mesh, from its
		// vertex `first` on (zeros stay where a surface has nothing to give).
		void	_Write(CMeshVStream &vs, u32 semantic, u32 first, const void *source, u32 bytes, u32 count)
		{
			// _Build calls this for each semantic, declared or not, so a stream that is not found
			// is an ordinary case and ends in the quiet return below. The same return covers an
			// absent source array and a range that would run past the stream: first 4 and count 3
			// need at least 7 vertices.
			const u32	stream = vs.m_Descriptor.FindStream(semantic);
			u32			stride = 0, vertices = 0;
			u8			*data = stream != g_InvalidVertexStreamIndex ? vs.StreamData(stream, stride, vertices) : nullptr;
			if (data == nullptr || source == nullptr || u64(first) + count > vertices)
				return;
			// The source is tightly packed and the stream has its own stride, so elements are
			// copied one at a time.
			const u8	*from = static_cast<const u8*>(source);
			for (u32 i = 0; i < count; ++i)
				memcpy(data + u64(first + i) * stride, from + u64(i) * bytes, bytes);
		}

		// The checked surfaces as one mesh, its bounds, area and volume computed.
		PMeshNew	_Build(TArray<SSurface> &surfaces, GodotShapeMesh::SRefusal &outRefusal)
		{
			// Two passes over the surfaces: the first checks, counts and collects which streams
			// are needed, the second copies. Nothing is allocated for the mesh before every
			// surface has passed.
			u64		vertexCount = 0, indexCount = 0;
			bool	normals = false, colors = false, uvs[kUvSets] = {};
			for (SSurface &s : surfaces)
			{
				if (!_CheckSurface(s, outRefusal))
					return nullptr;
				vertexCount += u64(s.m_Positions.size());
				indexCount += s.m_IndexCount;
				// One surface with normals is enough to declare the stream for the whole mesh;
				// colours and each UV set follow the same rule.
				normals |= !s.m_Normals.is_empty();
				colors |= !s.m_Colors.is_empty();
				for (u32 set = 0; set < kUvSets; ++set)
					uvs[set] |= !s.m_Uvs[set].is_empty();
			}
			// Surfaces that pass alone can still be too many together: two of 1,500,000,000
			// vertices sum to 3,000,000,000, above the limit of 2,147,483,647. The test also keeps
			// the u32 casts and the shifted indices below from wrapping.
			if (vertexCount > 0x7FFFFFFFu || indexCount > 0x7FFFFFFFu)
			{
				outRefusal = { "Condition \"vertex_count > INT32_MAX\" is true.", kInvalidVertices };
				return nullptr;
			}

			SVertexDeclaration	declaration;
			using namespace VertexStreamCode;
			// A code that cannot be inserted clears `ok`; the result is then null with no reason
			// set.
			bool	ok = declaration.InsertCode(Make(VertexSemantic_Position, kFormatFloat, 3));
			if (normals)
				ok &= declaration.InsertCode(Make(VertexSemantic_Normal, kFormatFloat, 3, kNormalFlag));
			for (u32 set = 0; set < kUvSets; ++set)
				if (uvs[set])
					ok &= declaration.InsertCode(Make(VertexSemantics::UvStreamName(set), kFormatFloat, 2));
			if (colors)
				ok &= declaration.InsertCode(Make(VertexSemantics::ColorStreamName(0), kFormatFloat, 4));
			const PMeshNew	mesh = ok ? Mem::New<CMeshNew>() : nullptr;
			if (mesh == nullptr)
				return nullptr;
			// Split streams of 32-bit floats, 32-bit triangle-list indices.
			SMeshStreams	&streams = mesh->Streams();
			streams = SMeshStreams(4, CMeshIStream::TriangleList, declaration, false);
			// Both streams get their final size before a pointer into them is taken.
			if (!streams.m_VStream.Resize(u32(vertexCount)) || !streams.m_IStream.Resize(u32(indexCount)))
				return nullptr;

			CMeshVStream	&vs = streams.m_VStream;
			// Reading the raw data as u32 holds only while the streams are made with 32-bit
			// indices, as above.
			u32				*indices = static_cast<u32*>(streams.m_IStream.RawData());
			u32				firstVertex = 0;
			for (const SSurface &s : surfaces)
			{
				const u32	n = u32(s.m_Positions.size());
				// The byte sizes are those of packed floats: 12 for three, 8 for two, 16 for four.
				// They match the component counts declared above and have to change with them.
				_Write(vs, VertexSemantic_Position, firstVertex, s.m_Positions.ptr(), 12, n);
				_Write(vs, VertexSemantic_Normal, firstVertex, s.m_Normals.ptr(), 12, u32(s.m_Normals.size()));
				for (u32 set = 0; set < kUvSets; ++set)
					_Write(vs, VertexSemantics::UvStreamName(set), firstVertex, s.m_Uvs[set].ptr(), 8, u32(s.m_Uvs[set].size()));
				_Write(vs, VertexSemantics::ColorStreamName(0), firstVertex, s.m_Colors.ptr(), 16, u32(s.m_Colors.size()));
				// Clockwise (Godot's front faces) to counter-clockwise.
				const int32_t	*given = s.m_Indices.ptr();
				for (u32 t = 0; t < s.m_IndexCount; t += 3)
				{
					for (u32 corner = 0; corner < 3; ++corner)
					{
						// Corners 0, 1, 2 read t, t + 2, t + 1; for the second triangle (t = 3)
						// that is 3, 5, 4.
						const u32	from = t + (corner == 0 ? 0 : 3 - corner);
						// Indices count from their own surface's first vertex, so they are shifted
						// by the vertices already written: after a surface of 8 vertices, index 2
						// becomes 10.
						indices[t + corner] = firstVertex + (given != nullptr ? u32(given[from]) : from);
					}
				}
				// `t` starts at zero for each surface, so the pointer itself moves on to where the
				// next one's indices begin.
				indices += s.m_IndexCount;
				firstVertex += n;
			}

			// These come after the loop because they need the finished positions and indices.
			mesh->RebuildBounds();
			mesh->RecomputeSurfaceAndVolume();
			return mesh;
		}
	}

	PMeshNew	GodotShapeMesh::Build(godot::Resource &resource)
	{
		TArray<SSurface>	surfaces;
		if (!_ReadSurfaces(resource, surfaces))
			return nullptr;
		SRefusal		refusal;
		const PMeshNew	mesh = _Build(surfaces, refusal);
		if (mesh == nullptr)
		{
			// A null mesh without a reason comes from a failed declaration, allocation or resize,
			// and is returned without a print.
			if (refusal.m_Reason != nullptr)
				report_error(kFunction, kSource, __LINE__, refusal.m_Condition, "%s%s", kSamplerPrefix, refusal.m_Reason);
			return nullptr;
		}
		// The structures the samples need, built here once rather than on a
		// worker's first sample.
		SKdTreeBuildConfig	config;
		config.m_Flags = SKdTreeBuildConfig::Flag_FastBuild;
		mesh->BuildKdTree(config, true);
		mesh->EnsureSurfaceSamplingStructs(false);
		mesh->SetupProjectionAccel();
		return mesh;
	}

	PMeshNew	GodotShapeMesh::BuildTriangles(const SQWImportedMesh &mesh, SRefusal &outRefusal)
	{
		// The caller's object may hold an earlier refusal; clearing it keeps a failure without a
		// reason from showing the old one.
		outRefusal = SRefusal();
		TArray<SSurface>	surfaces;
		for (const SQWImportedSurface &surface : mesh.surfaces)
		{
			// The arrays are read only for triangle surfaces; others are passed over without a
			// refusal.
			if (surface.primitive == kTriangles && surfaces.PushBack(_FromArrays(surface.arrays)) == kInvalidIndex)
				return nullptr;
		}
		if (surfaces.Empty())
		{
			// The third value sets m_NoTriangles; the refusals made in _CheckSurface and _Build
			// leave it false.
			outRefusal = { "Method/function failed.", kNoTriangles, true };
			return nullptr;
		}
		return _Build(surfaces, outRefusal);
	}
}
