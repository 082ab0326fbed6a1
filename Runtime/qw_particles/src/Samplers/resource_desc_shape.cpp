// The Shape resource descriptor: its fields, lifecycle, sampler descriptor,
// equivalence and placement. Building the shape is in
// resource_desc_shape_build.cpp, the field rules in resource_desc_shape_rules.cpp.
#include "ps_samplers_shape.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"

namespace Flarewisp
{
	// Keeps a shape's editable fields and hands the resulting shape and its placement to samplers.
	// Linking derives the inner radius ratio, and building goes through OnReloaded. Sampler
	// descriptors share m_Shape but point straight at this object's m_Transforms, so they must not
	// be used after it is gone. The density tables belong to this object while the mesh shapes
	// only refer to them, so they are detached before they are freed. The frame listener added
	// here and the mesh listener each need a matching removal.
	CResourceDescriptor_Shape::CResourceDescriptor_Shape() : CResourceDescriptor(ClassRemapTypeIndex())
	{
		CCoordinateFrame::AddGlobalFrameListener(CCoordinateFrame::MakeListener<CResourceDescriptor_Shape, &CResourceDescriptor_Shape::_OnCoordinateFrameModified>(this));
	}

	CResourceDescriptor_Shape::~CResourceDescriptor_Shape()
	{
		// Names the same object and method as the constructor did; a listener left behind would be
		// called on a freed object.
		CCoordinateFrame::RemoveGlobalFrameListener(CCoordinateFrame::MakeListener<CResourceDescriptor_Shape, &CResourceDescriptor_Shape::_OnCoordinateFrameModified>(this));
		// Shapes held elsewhere (sampler descriptors) must not keep pointers to the freed tables.
		_DetachDensityTables();
		// Starting at 0 frees every entry. The array is cleaned afterwards because it holds the
		// pointers being deleted.
		_FreeDensitySamplers(0);
		m_DensitySamplers.Clean();
		m_Shape = nullptr;
		// The listener is removed while m_Mesh still leads to the mesh; after the Clear below
		// there would be no way to reach it.
		_UnsubscribeMesh();
		m_Mesh.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_Shape::BuildClassDefinition(CResourceDescriptor_Shape *p)
	{
		typedef CResourceDescriptor_Shape	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Shape");
		if (def == nullptr)
			return nullptr;
		// Shared by the fields that decide which geometry is taken: the mesh path and the sub-mesh
		// mode, index, LOD level and weight. Fields with a narrower effect have handlers of their
		// own.
		const auto	onMesh = HBO::FieldProp_OnModified(&C::_OnMeshModified);
		const auto	onStreams = HBO::FieldProp_OnModified(&C::_OnDefaultStreamsModified);
		def->SetCategory("Shape");
		// The numbers given to ShapeType matter beyond the editor, because FieldState tests ranges
		// of types and not just single ones. A new round shape has to fit into those ranges or get
		// its own test there. NormalizedInnerRadius is marked transient because it is derived from
		// the two radii when the object is linked.
		def->AddField("SampleDimensionality", p->m_SampleDimensionality,
					  HBO::FieldProp_EnumValue<u32>("Vertex", 1u) | HBO::FieldProp_EnumValue<u32>("Surface", 2u) | HBO::FieldProp_EnumValue<u32>("Volume", 3u) |
					  HBO::FieldProp_Default<u32>(2u) | HBO::FieldProp_Description("Where samples land: at the shape's vertices, on its surface or inside its volume") |
					  HBO::FieldProp_OnModified(&C::_OnSampleDimensionalityModified))
			.AddField("ShapeType", p->m_ShapeType,
					  HBO::FieldProp_EnumValue<u32>("BOX", 0u) | HBO::FieldProp_EnumValue<u32>("SPHERE", 1u) | HBO::FieldProp_EnumValue<u32>("ELLIPSOID", 2u) |
					  HBO::FieldProp_EnumValue<u32>("CYLINDER", 3u) | HBO::FieldProp_EnumValue<u32>("CAPSULE", 4u) | HBO::FieldProp_EnumValue<u32>("CONE", 5u) |
					  HBO::FieldProp_EnumValue<u32>("MESH", 6u) | HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("The kind of shape") |
					  HBO::FieldProp_OnModified(&C::_RebuildShape))
			.AddField("BoxDimensions", p->m_BoxDimensions,
					  HBO::FieldProp_Default<CFloat3>(CFloat3(0.5f)) | HBO::FieldProp_Semantic(22) | HBO::FieldProp_Description("Size of the box along X, Y and Z") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_BoxDimensions>) | HBO::FieldProp_OnModified(&C::_OnBoxDimensionsModified))
			.AddField("Radius", p->m_Radius,
					  HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_Min<float>(0.0f) | HBO::FieldProp_Description("Radius of the round shapes") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_Radius>) | HBO::FieldProp_OnModified(&C::_OnRadiusModified))
			.AddField("InnerRadius", p->m_InnerRadius,
					  HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_Min<float>(0.0f) | HBO::FieldProp_Description("Radius of the inner shell of hollow shapes") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_InnerRadius>) | HBO::FieldProp_OnModified(&C::_OnInnerRadiusModified))
			.AddField("NormalizedInnerRadius", p->m_NormalizedInnerRadius,
					  HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | HBO::FieldProp_Semantic(24) | HBO::FieldProp_Transient() |
					  HBO::FieldProp_Description("The inner radius as a fraction of the radius") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_NormalizedInnerRadius>) | HBO::FieldProp_OnModified(&C::_OnNormalizedInnerRadiusModified))
			.AddField("Height", p->m_Height,
					  HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_Min<float>(0.0f) | HBO::FieldProp_Description("Height of the cylinder, capsule or cone") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_Height>) | HBO::FieldProp_OnModified(&C::_OnHeightModified))
			.AddField("Hemisphere", p->m_Hemisphere,
					  HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("Sample the vertically aligned half of the ellipsoid") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_Hemisphere>) | HBO::FieldProp_OnModified(&C::_OnHemisphereModified))
			.AddField("NonUniformScale", p->m_NonUniformScale,
					  HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | HBO::FieldProp_Semantic(22) | HBO::FieldProp_Description("Per-axis scale of the ellipsoid") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_NonUniformScale>) | HBO::FieldProp_OnModified(&C::_OnNonUniformScaleModified))
			.AddField("MeshResource", p->m_MeshResource,
					  HBO::FieldProp_Semantic(6) | HBO::FieldProp_Description("Path of the mesh resource") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_MeshResource>) | onMesh)
			.AddField("MeshScale", p->m_MeshScale,
					  HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | HBO::FieldProp_Semantic(22) | HBO::FieldProp_Description("Per-axis scale of the mesh") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_MeshScale>) | HBO::FieldProp_OnModified(&C::_OnMeshScaleModified))
			.AddField("MeshSamplingMode", p->m_MeshSamplingMode,
					  HBO::FieldProp_EnumValue<u32>("Fast", 0u) | HBO::FieldProp_EnumValue<u32>("Uniform", 1u) | HBO::FieldProp_EnumValue<u32>("Weighted", 2u) |
					  HBO::FieldProp_Default<u32>(1u) |
					  HBO::FieldProp_Description("Fast: constant density per triangle; Uniform: per unit of surface or volume; Weighted: by a vertex colour") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_MeshSamplingMode>) | HBO::FieldProp_OnModified(&C::_OnMeshSamplingModeModified))
			.AddField("SubMeshMode", p->m_SubMeshMode,
					  HBO::FieldProp_EnumValue<u32>("SingleSubmesh", 0u) | HBO::FieldProp_EnumValue<u32>("AllSubmeshesAtLOD", 1u) | HBO::FieldProp_EnumValue<u32>("AllSubmeshes", 2u) |
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("One sub-mesh, every sub-mesh of a LOD level, or every sub-mesh") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_SubMeshMode>) | onMesh)
			.AddField("SubMeshIndex", p->m_SubMeshIndex,
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) | HBO::FieldProp_Description("The sub-mesh sampled in the LOD level") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_SubMeshIndex>) | onMesh)
			.AddField("SubMeshLODLevel", p->m_SubMeshLODLevel,
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) | HBO::FieldProp_Description("The LOD level sampled") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_SubMeshLODLevel>) | onMesh)
			.AddField("SubMeshWeight", p->m_SubMeshWeight,
					  HBO::FieldProp_EnumValue<u32>("NoWeight", 0u) | HBO::FieldProp_EnumValue<u32>("Surface", 1u) | HBO::FieldProp_EnumValue<u32>("Volume", 2u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_Description("How several sub-meshes share the samples: equally, by surface or by volume") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_SubMeshWeight>) | onMesh)
			.AddField("DefaultUvStream", p->m_DefaultUvStream,
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) | HBO::FieldProp_Description("The UV stream that sampleTexcoord reads") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_DefaultUvStream>) | onStreams)
			.AddField("DefaultColorStream", p->m_DefaultColorStream,
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) | HBO::FieldProp_Description("The colour stream that sampleColor reads") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_DefaultColorStream>) | onStreams)
			.AddField("DensityColorStream", p->m_DensityColorStream,
					  HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) | HBO::FieldProp_Description("The colour stream weighting the samples") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_DensityColorStream>) | HBO::FieldProp_OnModified(&C::_OnDensityModified))
			.AddField("DensityChannel", p->m_DensityChannel,
					  HBO::FieldProp_EnumValue<u32>("Red", 0u) | HBO::FieldProp_EnumValue<u32>("Green", 1u) | HBO::FieldProp_EnumValue<u32>("Blue", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Alpha", 3u) | HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Description("The colour component weighting the samples") |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<Field_DensityChannel>) | HBO::FieldProp_OnModified(&C::_OnDensityModified));
		def->SetCategory("Transforms");
		// The two flags have no modification handler, so editing them triggers no rebuild here.
		// Position and Orientation do have one. None of the four has an ignore rule, since
		// placement applies to every type of shape.
		def->AddField("TransformTranslate", p->m_TransformTranslate,
					  HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description("The sampled properties take the shape's translation"))
			.AddField("TransformRotate", p->m_TransformRotate,
					  HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description("The sampled properties take the shape's rotation"))
			.AddField("Position", p->m_Position,
					  HBO::FieldProp_Semantic(20) | HBO::FieldProp_Description("Position in the parent space") | HBO::FieldProp_OnModified(&C::_OnPositionModified))
			.AddField("Orientation", p->m_Orientation,
					  HBO::FieldProp_Semantic(20) | HBO::FieldProp_Description("Euler angles in degrees in the parent space") |
					  HBO::FieldProp_OnModified(&C::_OnOrientationModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Shape)

	u32		CResourceDescriptor_Shape::FieldIndex(CStringView name)
	{
		return FindFieldIndex(name);
	}

	u32		CResourceDescriptor_Shape::FieldState(u32 fieldIndex) const
	{
		// NotApplying means that the shape type has no use for the field. Inactive means that the
		// type has it but another field, such as the sub-mesh mode, currently switches it off.
		enum : u32 { Used = 0, Inactive = 1, NotApplying = 2 };
		const u32	type = m_ShapeType;
		// Relies on the round types being consecutive, from sphere through ellipsoid, cylinder and
		// capsule to cone. The hollow range below stops at the capsule, so a cone has a radius but
		// no inner radius.
		const bool	round = type >= ShapeType_Sphere && type <= ShapeType_Cone;
		const bool	hollow = type >= ShapeType_Sphere && type <= ShapeType_Capsule;
		const bool	mesh = type == ShapeType_Mesh;
		switch (fieldIndex)
		{
		case Field_BoxDimensions:			return type == ShapeType_Box ? Used : NotApplying;
		case Field_Radius:					return round ? Used : NotApplying;
		case Field_InnerRadius:
		case Field_NormalizedInnerRadius:	return hollow ? Used : NotApplying;
		case Field_Height:					return type >= ShapeType_Cylinder && type <= ShapeType_Cone ? Used : NotApplying;
		case Field_Hemisphere:
		case Field_NonUniformScale:			return type == ShapeType_Ellipsoid ? Used : NotApplying;
		case Field_MeshResource:
		case Field_MeshScale:
		case Field_MeshSamplingMode:
		case Field_SubMeshMode:
		case Field_DefaultUvStream:
		case Field_DefaultColorStream:		return mesh ? Used : NotApplying;
		// A mesh set to all sub-meshes at a LOD reports the index as Inactive, the LOD level as
		// Used and the weight as Used. For a box, all three are NotApplying.
		case Field_SubMeshIndex:			return !mesh ? NotApplying : m_SubMeshMode == SubMesh_Single ? Used : Inactive;
		case Field_SubMeshLODLevel:			return !mesh ? NotApplying : m_SubMeshMode != SubMesh_All ? Used : Inactive;
		case Field_SubMeshWeight:			return !mesh ? NotApplying : m_SubMeshMode != SubMesh_Single ? Used : Inactive;
		case Field_DensityColorStream:
		case Field_DensityChannel:			return !mesh ? NotApplying : m_MeshSamplingMode == Sampling_Weighted ? Used : Inactive;
		// Covers the fields that every shape has, such as the type and the placement. An index
		// that matches no case is reported as Used too.
		default:							return Used;
		}
	}

	//----------------------------------------------------------------------------
	// Lifecycle

	// Linked after creation or loading: a loaded descriptor gets its ratio
	// before any edit of Radius reads it, built or not.
	bool	CResourceDescriptor_Shape::VirtualLink()
	{
		_DeriveNormalizedInnerRadius();
		return CResourceDescriptor::VirtualLink();
	}

	void	CResourceDescriptor_Shape::VirtualUnlink()
	{
		// The order matters, since the listener is removed through m_Mesh. The shape and its
		// density tables are not touched here.
		_UnsubscribeMesh();
		m_Mesh.Clear();
		CResourceDescriptor::VirtualUnlink();
	}

	bool	CResourceDescriptor_Shape::Build()
	{
		// A first build and a reload share one path, so the outcome of OnReloaded is also the
		// outcome of the build.
		return OnReloaded();
	}

	void	CResourceDescriptor_Shape::_SubscribeMesh()
	{
		// Does nothing without a mesh. Whoever replaces m_Mesh calls _UnsubscribeMesh before the
		// change and this after it, as SetMeshResource does.
		if (m_Mesh.Get() != nullptr)
			m_Mesh->m_OnReloaded.Add(CResourceMesh::CListenerChain::Make<CResourceDescriptor_Shape, &CResourceDescriptor_Shape::_OnResourceReloaded>(this));
	}

	void	CResourceDescriptor_Shape::_UnsubscribeMesh()
	{
		// The delegate is built again from the same object and method so that it matches the one
		// that was added. Without a mesh there is nothing to remove.
		if (m_Mesh.Get() != nullptr)
			m_Mesh->m_OnReloaded.Remove(CResourceMesh::CListenerChain::Make<CResourceDescriptor_Shape, &CResourceDescriptor_Shape::_OnResourceReloaded>(this));
	}

	void	CResourceDescriptor_Shape::SetMeshResource(CResourceMesh *mesh)
	{
		// The old mesh must lose its listener before the handle moves on, or its reloads would
		// still reach this object. A null mesh is accepted and leaves the descriptor without a
		// subscription. The shape is not rebuilt here, so that is left to the caller.
		_UnsubscribeMesh();
		m_Mesh = TResourcePtr<CResourceMesh>(mesh, nullptr);
		_SubscribeMesh();
	}

	void	CResourceDescriptor_Shape::_DetachDensityTables()
	{
		// Runs before the tables are freed, because a shape can outlive this descriptor when a
		// sampler still holds it. Types other than a mesh or a mesh collection are left as they
		// are.
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape == nullptr)
			return;
		if (shape->ShapeType() == ShapeType_Mesh)
			static_cast<CShapeDescriptor_Mesh*>(shape)->SetSamplingStructs(nullptr, nullptr);
		else if (shape->ShapeType() == ShapeType_MeshCollection)
		{
			const CShapeDescriptor_MeshCollection	*collection = static_cast<const CShapeDescriptor_MeshCollection*>(shape);
			// Goes one level deep: members that are meshes lose their tables, while null members
			// and other types are skipped.
			for (u32 i = 0; i < collection->ShapeCount(); ++i)
			{
				CShapeDescriptor	*member = collection->Shape(i);
				if (member != nullptr && member->ShapeType() == ShapeType_Mesh)
					static_cast<CShapeDescriptor_Mesh*>(member)->SetSamplingStructs(nullptr, nullptr);
			}
		}
	}

	void	CResourceDescriptor_Shape::_FreeDensitySamplers(u32 from)
	{
		// Frees the tail of the array and leaves its length alone. With 5 entries and from at 2,
		// entries 2, 3 and 4 are freed and 0 and 1 are kept. A from at or past the count frees
		// nothing. Shapes that still use these tables must be detached first.
		for (u32 i = from; i < m_DensitySamplers.Count(); ++i)
		{
			Mem::Delete(m_DensitySamplers[i].m_SurfaceDensity);
			Mem::Delete(m_DensitySamplers[i].m_VolumeDensity);
			// Resetting the entry keeps the deleted pointers from staying in the array, where a
			// later pass would delete them again.
			m_DensitySamplers[i] = SMeshDensitySamplers();
		}
	}

	//----------------------------------------------------------------------------
	// Sampler descriptor

	CParticleSamplerDescriptor_Shape_Default	*CResourceDescriptor_Shape::_CreateOrUpdateSamplerDescriptor(bool rebind)
	{
		// Without a shape there is nothing to sample, so the old descriptor is dropped instead of
		// being left with an outdated shape.
		if (m_Shape == nullptr)
		{
			m_SamplerDescriptor = nullptr;
			return nullptr;
		}
		CParticleSamplerDescriptor_Shape_Default	*held = static_cast<CParticleSamplerDescriptor_Shape_Default*>(m_SamplerDescriptor.Get());
		// Returned unchanged, even if m_Shape is now another object. A caller that has replaced
		// the shape must therefore pass rebind as true.
		if (held != nullptr && !rebind)
			return held;
		PParticleSamplerDescriptor_Shape_Default	desc = held;
		if (desc == nullptr)
		{
			desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(nullptr);
			if (desc == nullptr)
				return nullptr;
		}
		// A descriptor that already exists is filled in place, so its holders get the new shape
		// without having to fetch the descriptor again.
		desc->m_Shape = m_Shape;
		// Points at the member and does not copy it, so later placement changes show up without a
		// rebind.
		desc->m_Transforms = &m_Transforms;
		// Current and previous placement are the same matrix, so a sampler that compares the two
		// sees no movement.
		desc->m_PrevTransforms = &m_Transforms;
		// Only a newly created descriptor has to be stored; an updated one is already in the
		// member.
		if (desc.Get() != held)
			m_SamplerDescriptor = desc.Get();
		return desc.Get();
	}

	PParticleSamplerDescriptor_Shape_Default	CResourceDescriptor_Shape::NewDefaultDescriptor()
	{
		// Each call makes a separate descriptor that is not stored in m_SamplerDescriptor, so
		// later rebinds do not reach it. It shares the current shape, which may be null here, and
		// it points at this object's transforms, so this object has to outlive it.
		PParticleSamplerDescriptor_Shape_Default	desc = Mem::New<CParticleSamplerDescriptor_Shape_Default>(nullptr);
		if (desc != nullptr)
		{
			desc->m_Shape = m_Shape;
			desc->m_Transforms = &m_Transforms;
			desc->m_PrevTransforms = &m_Transforms;
		}
		return desc;
	}

	//----------------------------------------------------------------------------
	// Equivalence

	namespace
	{
		// A NaN on either side differs.
		bool	Same(float a, float b) { return a == b; }
		// The comparison is exact, with no tolerance: sizes of 0.5 and 0.50001 count as different.
		bool	Same(const CFloat3 &a, const CFloat3 &b) { return a.x() == b.x() && a.y() == b.y() && a.z() == b.z(); }
	}

	bool	CResourceDescriptor_Shape::IsEquivalent(const CResourceDescriptor *otherDesc) const
	{
		const CResourceDescriptor_Shape	*other = HBO::Cast<CResourceDescriptor_Shape>(otherDesc);
		// Once the types are known to match, the switch below can pick its case from this object
		// alone.
		if (other == nullptr || other->m_ShapeType != m_ShapeType || other->m_SampleDimensionality != m_SampleDimensionality)
			return false;
		bool	same = true;
		switch (m_ShapeType)
		{
		case ShapeType_Box:
			// Only box fields count here, so two boxes stay equivalent when a leftover Radius from
			// another type differs.
			same = Same(m_BoxDimensions, other->m_BoxDimensions);
			break;
		case ShapeType_Sphere:
			same = Same(m_Radius, other->m_Radius) && Same(m_InnerRadius, other->m_InnerRadius) && Same(m_NormalizedInnerRadius, other->m_NormalizedInnerRadius);
			break;
		case ShapeType_Ellipsoid:
			same = Same(m_Radius, other->m_Radius) && Same(m_InnerRadius, other->m_InnerRadius) && Same(m_NormalizedInnerRadius, other->m_NormalizedInnerRadius) &&
				   m_Hemisphere == other->m_Hemisphere && Same(m_NonUniformScale, other->m_NonUniformScale);
			break;
		case ShapeType_Cylinder:
		case ShapeType_Capsule:
		case ShapeType_Cone:
			same = Same(m_Radius, other->m_Radius) && Same(m_Height, other->m_Height) && Same(m_InnerRadius, other->m_InnerRadius) &&
				   Same(m_NormalizedInnerRadius, other->m_NormalizedInnerRadius);
			break;
		case ShapeType_Mesh:
			// SubMeshWeight is left out on purpose: merged samplers share it.
			same = m_MeshResource == other->m_MeshResource && Same(m_MeshScale, other->m_MeshScale) && m_MeshSamplingMode == other->m_MeshSamplingMode &&
				   m_SubMeshMode == other->m_SubMeshMode && m_SubMeshIndex == other->m_SubMeshIndex && m_SubMeshLODLevel == other->m_SubMeshLODLevel &&
				   m_DefaultUvStream == other->m_DefaultUvStream && m_DefaultColorStream == other->m_DefaultColorStream &&
				   m_DensityColorStream == other->m_DensityColorStream && m_DensityChannel == other->m_DensityChannel;
			break;
		default:
			// A type without a case has no fields of its own to compare, so only the placement
			// below decides.
			break;
		}
		if (!same)
			return false;
		// The indices are looked up by name once, on the first call that gets this far, and then
		// reused for all objects of the class.
		static const u32	kPosition = FindFieldIndex(CStringView("Position"));
		static const u32	kOrientation = FindFieldIndex(CStringView("Orientation"));
		const CFloat3	*position = static_cast<const CFloat3*>(FieldData(kPosition));
		const CFloat3	*otherPosition = static_cast<const CFloat3*>(other->FieldData(kPosition));
		const CFloat3	*orientation = static_cast<const CFloat3*>(FieldData(kOrientation));
		const CFloat3	*otherOrientation = static_cast<const CFloat3*>(other->FieldData(kOrientation));
		// If any of the values cannot be read, the answer is "different", so that two descriptors
		// are not merged on a guess.
		if (position == nullptr || otherPosition == nullptr || orientation == nullptr || otherOrientation == nullptr)
			return false;
		// Placement is part of equivalence: two equal spheres, one at the origin and one a unit
		// higher, are not interchangeable.
		return Same(*position, *otherPosition) && Same(*orientation, *otherOrientation) &&
			   m_TransformTranslate == other->m_TransformTranslate && m_TransformRotate == other->m_TransformRotate;
	}

	//----------------------------------------------------------------------------
	// Placement

	void	CResourceDescriptor_Shape::BuildTransforms(CFloat4x4 &outMatrix)
	{
		// The base class builds the matrix first, and the copy into the shape follows.
		CBasicTransformsStorageHelper::BuildTransforms(outMatrix);
		if (m_Shape != nullptr)
		{
			// The shape has its own copy of the placement, unlike the sampler descriptors, which
			// point at m_Transforms. Without this copy it would keep its old placement after an
			// edit. The rows are read from m_Transforms and not from outMatrix.
			for (u32 r = 0; r < 4; ++r)
				m_Shape->m_LocalTransform[r] = m_Transforms[r];
		}
	}

	bool	CResourceDescriptor_Shape::_OnPositionModified()
	{
		// A moved shape asks for its transforms alone; no shape build is requested here.
		return RebuildTransforms();
	}

	bool	CResourceDescriptor_Shape::_OnOrientationModified()
	{
		// Takes a separate path from Position because the field holds Euler angles in degrees,
		// which cannot go into a matrix as they are.
		return RebuildOrientation();
	}
}
