// The Shape CPU sampler: its creation, its inline mesh and reloads, and the
// property operations of its default descriptor.
#include "ps_samplers_shape.h"
#include "ps_particles.h"

#include "ge_shape_box.h"
#include "ge_shape_sphere.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// The runtime sampler

	CParticleSamplerCPU_Shape::CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Shape::~CParticleSamplerCPU_Shape()
	{
		// Only this sampler's entry: other samplers of the same mesh keep theirs.
		_StopListening();
		m_MeshPath = CString();
		// The mesh is let go after _StopListening, because that call finds it through m_Resource.
		// With m_Resource cleared first, the listener would stay in the mesh's chain and still be
		// bound to a destroyed sampler.
		m_Resource.Clear();
		m_SamplerDescriptor = nullptr;
	}

	SMemoryFootprint	CParticleSamplerCPU_Shape::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		// Counts the sampler object alone; the mesh, the shape and the descriptor it refers to are
		// not added.
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	// Without a resource there is nothing to register, so Create can call this after a load that
	// gave no mesh. The listener is bound to this object, so a registration must be undone by
	// _StopListening before the sampler dies or takes another resource.
	void	CParticleSamplerCPU_Shape::_ListenToResource()
	{
		if (m_Resource.Get() != nullptr)
			m_Resource->m_OnReloaded.Add(CResourceMesh::CListenerChain::Make<CParticleSamplerCPU_Shape, &CParticleSamplerCPU_Shape::_OnResourceReloaded>(this));
	}

	// Builds an equal listener from the same method and the same object, which is how the chain
	// finds the entry to drop. It must run while m_Resource still holds the mesh that was listened
	// to.
	void	CParticleSamplerCPU_Shape::_StopListening()
	{
		if (m_Resource.Get() != nullptr)
			m_Resource->m_OnReloaded.Remove(CResourceMesh::CListenerChain::Make<CParticleSamplerCPU_Shape, &CParticleSamplerCPU_Shape::_OnResourceReloaded>(this));
	}

	// Failure is reported through a null result. The inline route makes the sampler and its
	// descriptor, then loads the mesh and builds the shape. A load that yields no mesh does not
	// fail the creation: the sampler then carries a shape built without one.
	void	CParticleSamplerCPU_Shape::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument)
	{
		// Cleared first, so that each early return below leaves the caller with null and not with
		// an earlier sampler.
		result = nullptr;
		// A shape resource in the declaration makes a resource sampler (the
		// front end's path samplers); anything else is inline.
		CResourceDescriptor_Shape	*resource = HBO::Cast<CResourceDescriptor_Shape>(const_cast<CBaseObject*>(entry.m_Definition));
		if (resource != nullptr)
		{
			result = CreateFromResource(updater, resource, samplerIndex, entry.m_UsageFlags);
			return;
		}
		TRefPtr<CParticleSamplerCPU_Shape>	sampler = Mem::New<CParticleSamplerCPU_Shape>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		PParticleSamplerDescriptor_Shape_Default	desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(nullptr);
		if (desc == nullptr)
			return;
		// The descriptor must be in place before _RebuildShape, which returns at once when the
		// sampler has none.
		sampler->m_SamplerDescriptor = desc;
		// An inline declaration has no resource to read settings from, so these are fixed here:
		// surface sampling, with both parts of the transform applied. _CopyResourceSettings fills
		// the same three fields for a resource sampler.
		sampler->m_SampleDimensionality = CParticleSamplerDescriptor_Shape::Dimensionality_Surface;
		sampler->m_TransformRotate = true;
		sampler->m_TransformTranslate = true;
		// Kept after the load as well, since _RebuildShape names the mesh by it in its error
		// message.
		sampler->m_MeshPath = entry.m_Data;

		// The untyped argument is taken to be the resource manager; nothing checks this, so the
		// caller must pass that type or null. With null no mesh is loaded, even when a path is
		// given.
		CResourceManager	*manager = static_cast<CResourceManager*>(const_cast<void*>(argument));
		if (!sampler->m_MeshPath.Empty() && manager != nullptr)
		{
			// The lambda bounds the life of the message stream, so its reports are logged before
			// the shape is rebuilt.
			TResourcePtr<CResourceMesh>	loaded = [&]()
			{
				// Whatever the loader reports reaches the log when the stream goes.
				CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
				return manager->Load<CResourceMesh>(sampler->m_MeshPath, false, SResourceLoadControl(false, true), messages);
			}();
			// The new handle first: a cached resource stays loaded across the exchange.
			sampler->m_Resource = static_cast<TResourcePtr<CResourceMesh>&&>(loaded);
			// Comes after the assignment because _ListenToResource reads m_Resource.
			sampler->_ListenToResource();
		}
		else
			sampler->m_Resource.Clear();
		// Runs with or without a mesh, so that the descriptor gets a shape in both cases.
		sampler->_RebuildShape();
		// Handed out last, when the descriptor, the listener and the shape are all set up.
		result = sampler;
	}

	// The shared base helper does the creation, and this adds the three settings specific to
	// shapes. No shape is built here, unlike in the inline route of Create.
	TRefPtr<CParticleSamplerCPU_Shape>	CParticleSamplerCPU_Shape::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags)
	{
		TRefPtr<CParticleSamplerCPU_Shape>	sampler = _CreateFromResource<CParticleSamplerCPU_Shape>(updater, resource, samplerIndex, usageFlags);
		if (sampler != nullptr)
			sampler->_CopyResourceSettings();
		return sampler;
	}

	// Returns true even when the resource is of another class; the three settings then keep the
	// values they had.
	bool	CParticleSamplerCPU_Shape::_CopyResourceSettings()
	{
		const CResourceDescriptor_Shape	*resource = HBO::Cast<CResourceDescriptor_Shape>(ResourceDescriptor());
		if (resource != nullptr)
		{
			// Script functions without a dimensionality word read this field at the call, so a new
			// value takes effect from the next call on.
			m_SampleDimensionality = s32(resource->m_SampleDimensionality);
			m_TransformRotate = resource->m_TransformRotate;
			m_TransformTranslate = resource->m_TransformTranslate;
		}
		return true;
	}

	void	CParticleSamplerCPU_Shape::_OnResourceReloaded(CResourceMesh *resource)
	{
		// The rebuild below reads m_Resource and not the argument, so a notification from another
		// mesh would rebuild from the wrong one. The assertion holds the two together.
		QW_RELEASE_ASSERT_MESSAGE(m_Resource.Get() == resource, "m_Resource == resource");
		_RebuildShape();
	}

	// Installs a new mesh shape in the sampler's own descriptor, once at creation and again after
	// each reload. The old shape object is replaced and not updated in place, so a raw pointer
	// obtained from Shape() should be fetched again after a reload.
	void	CParticleSamplerCPU_Shape::_RebuildShape()
	{
		CParticleSamplerDescriptor	*own = m_SamplerDescriptor.Get();
		// The kind is compared before the static_cast at the end of the method, which has no check
		// of its own. A descriptor of another kind is left as it is.
		if (own == nullptr || own->SamplerKindID() != CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID())
			return;
		PMeshNew		mesh;
		CResourceMesh	*resource = m_Resource.Get();
		// A mesh with neither batches nor submeshes counts as empty and gives a shape without a
		// mesh, with no error logged. The error below is for a mesh that has content but no usable
		// batch in submesh 0.
		if (resource != nullptr && (!resource->Batches().Empty() || resource->SubMeshCount() != 0))
		{
			// Just the first batch of submesh 0 is used; further batches and submeshes do not
			// contribute to the shape.
			const TMemoryView<const PResourceMeshBatch>	batches = resource->BatchesOfSubMesh(0);
			if (!batches.Empty() && batches[0] != nullptr)
				mesh = batches[0]->m_Mesh;
			else
				CLog::Log(LogLevel_Error, Particles::LogClass(), "shape descriptor: Invalid submesh index %d, mesh only has %d submeshes: \"%s\"",
						  0, 0, m_MeshPath.Empty() ? "<unknown_asset>" : m_MeshPath.Data());
		}
		// Built even when mesh is null, with unit scale on all three axes and uniform sampling. If
		// the allocation fails, m_Shape becomes null and the shape-dependent properties return
		// false.
		TRefPtr<CShapeDescriptor_Mesh>	shape = Mem::New<CShapeDescriptor_Mesh>(mesh.Get(), CFloat3(1.0f), u32(CShapeDescriptor_Mesh::SamplingMode_Uniform), 0u, 0u);
		static_cast<CParticleSamplerDescriptor_Shape_Default*>(own)->m_Shape = shape.Get();
	}

	// Null means that there is no descriptor, that it is of another kind, or that it holds no
	// shape; a caller cannot tell these apart.
	CShapeDescriptor	*CParticleSamplerCPU_Shape::Shape() const
	{
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID())
			return nullptr;
		return static_cast<const CParticleSamplerDescriptor_Shape_Default*>(desc)->m_Shape.Get();
	}

	// Falls back to identity without a default shape descriptor, so callers can multiply by the
	// result unconditionally. Otherwise the sampler's two flags decide which parts of the
	// descriptor's transform enter the matrix.
	CFloat4x4	CParticleSamplerCPU_Shape::PositionMatrix() const
	{
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID())
			return CFloat4x4::Identity();
		return static_cast<const CParticleSamplerDescriptor_Shape_Default*>(desc)->EffectiveMatrix(CParticleSamplerDescriptor_Shape::Attribute_Position,
																								   m_TransformTranslate, m_TransformRotate);
	}

	//----------------------------------------------------------------------------
	// Descriptor properties

	namespace
	{
		template<typename T>
		bool	Packed(const TStridedMemoryView<T> &out)
		{
			// The stride must match exactly: a float view passes with stride 4, while stride 0 or
			// 16 is refused. One-element results therefore have to arrive with a real stride,
			// which PackedResult gives them.
			return out.Data() != nullptr && out.Count() != 0 && out.Stride() == sizeof(T);
		}

		// Nothing without data, whatever the count says.
		template<typename T>
		void	FillAll(const TStridedMemoryView<T> &out, const T &value)
		{
			if (out.Data() == nullptr)
				return;
			for (u32 i = 0; i < out.Count(); ++i)
				out[i] = value;
		}

		// The shape-dependent properties: shape, view and type checks in that
		// order, then one value everywhere.
		template<typename T, typename _Get>
		bool	FillShapeProperty(const CShapeDescriptor *shape, const TStridedMemoryView<T> &out, u32 acceptedTypes, _Get &&get)
		{
			// The null test has to come first, because the type test dereferences the shape. A
			// shape whose type has the value 3 is accepted when bit 3, the value 8, is set in the
			// mask. On false the output has not been touched.
			if (shape == nullptr || !Packed(out) || (acceptedTypes & (1u << u32(shape->ShapeType()))) == 0)
				return false;
			// The getter runs once per call, however many elements are filled.
			FillAll(out, T(get(*shape)));
			return true;
		}

		constexpr u32	Types(std::initializer_list<EShapeType> types)
		{
			// Each type sets the bit of its own enum value, so values must stay below 32.
			u32	mask = 0;
			for (EShapeType t : types)
				mask |= 1u << u32(t);
			return mask;
		}
		// Covers type values 0 to 7. A shape type with a higher value would be refused by the
		// properties that use this mask until it is widened.
		constexpr u32	kAllTypes = 0xFFu;
		constexpr u32	kMeshTypes = Types({ ShapeType_Mesh, ShapeType_MeshCollection });

		// An unchecked cast: the type must have been established by the mask in FillShapeProperty
		// or by a switch on ShapeType.
		template<typename _Shape>
		const _Shape	&As(const CShapeDescriptor &shape) { return static_cast<const _Shape&>(shape); }

		CFloat3	Xyz(const CFloat4 &v) { return CFloat3(v.x(), v.y(), v.z()); }
	}

	CFloat4x4	CParticleSamplerDescriptor_Shape_Default::Transform() const
	{
		// Without a bound matrix the shape sits at the origin, unrotated. The sampler's translate
		// and rotate flags play no part here.
		return m_Transforms != nullptr ? *m_Transforms : CFloat4x4::Identity();
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetSurface(const TStridedMemoryView<float> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kAllTypes, [](const CShapeDescriptor &s) { return s.Surface(); });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetVolume(const TStridedMemoryView<float> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kAllTypes, [](const CShapeDescriptor &s) { return s.Volume(); });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetBoundsMin(const TStridedMemoryView<CFloat3> &out) const
	{
		// The box is in the shape's local space: Transform() is not applied, so a moved sampler
		// reports the same bounds.
		return FillShapeProperty(m_Shape.Get(), out, kAllTypes, [](const CShapeDescriptor &s) { CAABB b; s.LocalBounds(b); return b.m_Min; });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetBoundsMax(const TStridedMemoryView<CFloat3> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kAllTypes, [](const CShapeDescriptor &s) { CAABB b; s.LocalBounds(b); return b.m_Max; });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetRadius(const TStridedMemoryView<float> &out) const
	{
		// The mask and the switch must list the same types. The default branch casts to a cone,
		// and this holds just because the mask has already turned away the types without a case.
		return FillShapeProperty(m_Shape.Get(), out, Types({ ShapeType_Sphere, ShapeType_Ellipsoid, ShapeType_Cylinder, ShapeType_Capsule, ShapeType_Cone }),
								 [](const CShapeDescriptor &s)
		{
			switch (s.ShapeType())
			{
			case ShapeType_Sphere:		return As<CShapeDescriptor_Sphere>(s).m_Radius;
			case ShapeType_Ellipsoid:	return As<CShapeDescriptor_Ellipsoid>(s).m_Radius;
			case ShapeType_Cylinder:	return As<CShapeDescriptor_Cylinder>(s).m_Radius;
			case ShapeType_Capsule:		return As<CShapeDescriptor_Capsule>(s).m_Radius;
			default:					return As<CShapeDescriptor_Cone>(s).m_Radius;
			}
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetInnerRadius(const TStridedMemoryView<float> &out) const
	{
		// Cones are left out of this mask, so asking for their inner radius returns false. The
		// default branch stands for the capsule here, not for the cone.
		return FillShapeProperty(m_Shape.Get(), out, Types({ ShapeType_Sphere, ShapeType_Ellipsoid, ShapeType_Cylinder, ShapeType_Capsule }),
								 [](const CShapeDescriptor &s)
		{
			switch (s.ShapeType())
			{
			case ShapeType_Sphere:		return As<CShapeDescriptor_Sphere>(s).m_InnerRadius;
			case ShapeType_Ellipsoid:	return As<CShapeDescriptor_Ellipsoid>(s).m_InnerRadius;
			case ShapeType_Cylinder:	return As<CShapeDescriptor_Cylinder>(s).m_InnerRadius;
			default:					return As<CShapeDescriptor_Capsule>(s).m_InnerRadius;
			}
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetHeight(const TStridedMemoryView<float> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, Types({ ShapeType_Cylinder, ShapeType_Capsule, ShapeType_Cone }), [](const CShapeDescriptor &s)
		{
			switch (s.ShapeType())
			{
			case ShapeType_Cylinder:	return As<CShapeDescriptor_Cylinder>(s).m_Height;
			case ShapeType_Capsule:		return As<CShapeDescriptor_Capsule>(s).m_Height;
			default:					return As<CShapeDescriptor_Cone>(s).m_Height;
			}
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetVertexCount(const TStridedMemoryView<s32> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kMeshTypes, [](const CShapeDescriptor &s)
		{
			// The mask leaves two types, so whatever is not a single mesh must be a collection.
			return s.ShapeType() == ShapeType_Mesh ? As<CShapeDescriptor_Mesh>(s).VertexCount() : As<CShapeDescriptor_MeshCollection>(s).VertexCount();
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetTriangleCount(const TStridedMemoryView<s32> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kMeshTypes, [](const CShapeDescriptor &s)
		{
			return s.ShapeType() == ShapeType_Mesh ? As<CShapeDescriptor_Mesh>(s).TriangleCount() : As<CShapeDescriptor_MeshCollection>(s).TriangleCount();
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetTetraCount(const TStridedMemoryView<s32> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kMeshTypes, [](const CShapeDescriptor &s)
		{
			return s.ShapeType() == ShapeType_Mesh ? As<CShapeDescriptor_Mesh>(s).TetraCount() : As<CShapeDescriptor_MeshCollection>(s).TetraCount();
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetMeshScale(const TStridedMemoryView<CFloat3> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kMeshTypes, [](const CShapeDescriptor &s)
		{
			return s.ShapeType() == ShapeType_Mesh ? As<CShapeDescriptor_Mesh>(s).m_Scale : As<CShapeDescriptor_MeshCollection>(s).MeshScale();
		});
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetBoxDimensions(const TStridedMemoryView<CFloat3> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, Types({ ShapeType_Box }), [](const CShapeDescriptor &s) { return As<CShapeDescriptor_Box>(s).m_Dimensions; });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetShapeType(const TStridedMemoryView<s32> &out) const
	{
		return FillShapeProperty(m_Shape.Get(), out, kAllTypes, [](const CShapeDescriptor &s) { return s32(s.ShapeType()); });
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetPosition(const TStridedMemoryView<CFloat3> &out) const
	{
		if (!Packed(out))
			return false;
		// Row 3 of the matrix holds the translation. The position needs no shape, so it is
		// available even when m_Shape is null.
		FillAll(out, Xyz(Transform()[3]));
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetAxisSide(const TStridedMemoryView<CFloat3> &out) const
	{
		// No packed test is made here, unlike in GetAxis: a strided view is filled too, and a view
		// without data is left alone while the method still returns true.
		FillAll(out, CCoordinateFrame::MatrixSideAxis(Transform(), CCoordinateFrame::GlobalFrame()));
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetAxisVertical(const TStridedMemoryView<CFloat3> &out) const
	{
		FillAll(out, CCoordinateFrame::MatrixUpAxis(Transform(), CCoordinateFrame::GlobalFrame()));
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetAxisDepth(const TStridedMemoryView<CFloat3> &out) const
	{
		FillAll(out, CCoordinateFrame::MatrixForwardAxis(Transform(), CCoordinateFrame::GlobalFrame()));
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::GetAxis(const TStridedMemoryView<CFloat3> &out, s32 direction) const
	{
		if (!Packed(out))
			return false;
		// The answer is a signed index counted from 1, so that the sign can be carried for the
		// first axis as well.
		const s32	index = CCoordinateFrame::AxisComponentIndex(EAxis(u32(direction)), CCoordinateFrame::GlobalFrame());
		// An index of -2 gives row 1, negated below; 3 gives row 2 as it stands. An index of 0
		// gives row -1 and is rejected by the range test.
		const s32	row = (index < 0 ? -index : index) - 1;
		if (row < 0 || row > 2)
			return false;
		const CFloat3	axis = Xyz(Transform()[u32(row)]);
		// The row is copied as it is in the matrix, without normalising, so a scaled transform
		// gives an axis of that scaled length.
		FillAll(out, index < 0 ? CFloat3(-axis.x(), -axis.y(), -axis.z()) : axis);
		return true;
	}
}
