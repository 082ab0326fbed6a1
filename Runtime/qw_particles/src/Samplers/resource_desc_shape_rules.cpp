// The Shape resource descriptor: what each field edit does to the live shape
// and the sampler descriptor, the Radius / InnerRadius /
// NormalizedInnerRadius rules, reload, global frame changes and scaling.
#include "ps_samplers_shape.h"

#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_shape_sphere.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Has to convert exactly as the function of the same name used when shapes are built,
		// since the handlers below patch those shapes.
		CFloat3	ToGlobal(const CFloat3 &v)
		{
			return CCoordinateFrame::TransposeVector(ECoordinateFrame(0), CCoordinateFrame::GlobalFrame(), v, true);
		}
		CFloat3	Abs(const CFloat3 &v) { return CFloat3(std::fabs(v.x()), std::fabs(v.y()), std::fabs(v.z())); }
		CFloat3	Mul(const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.x() * b.x(), a.y() * b.y(), a.z() * b.z()); }
		// Looks a field up by its registered name. Callers keep the result in a function static,
		// so each lookup runs once; renaming a field means changing these strings too.
		u32		Index(const char *name) { return CResourceDescriptor_Shape::FieldIndex(CStringView(name)); }
	}

	bool	CResourceDescriptor_Shape::_OnSampleDimensionalityModified()
	{
		_CreateOrUpdateSamplerDescriptor(true);
		return _NotifyModified();
	}

	bool	CResourceDescriptor_Shape::_OnBoxDimensionsModified()
	{
		// Negative sizes are folded to positive. The member is written directly rather than
		// through _SetField, so this handler does not start itself again.
		m_BoxDimensions = Abs(m_BoxDimensions);
		if (m_Shape != nullptr && m_Shape->ShapeType() == ShapeType_Box)
			static_cast<CShapeDescriptor_Box*>(m_Shape.Get())->m_Dimensions = ToGlobal(m_BoxDimensions);
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	// Keeps the three radius fields consistent, then patches the live shape. Growing Radius from 2
	// to 4 with InnerRadius 1 keeps the 1 and moves the ratio from 0.5 to 0.25. The ratio takes
	// over when InnerRadius no longer fits: shrinking Radius from 2 to 1 with InnerRadius 1.5 and
	// ratio 0.75 sets InnerRadius to 0.75.
	bool	CResourceDescriptor_Shape::_OnRadiusModified()
	{
		static const u32	kInnerRadius = Index("InnerRadius");
		static const u32	kNormalizedInnerRadius = Index("NormalizedInnerRadius");
		if (m_InnerRadius > m_Radius)
		{
			const float	v = m_NormalizedInnerRadius * m_Radius;
			if (v != m_InnerRadius)
				_SetField(kInnerRadius, v);
		}
		// The test also keeps the division away from a zero Radius.
		if (m_Radius > 0.0f)
		{
			const float	v = m_InnerRadius / m_Radius;
			if (v != m_NormalizedInnerRadius)
				_SetField(kNormalizedInnerRadius, v);
		}
		else if (m_InnerRadius != 0.0f)
			_SetField(kInnerRadius, 0.0f);
		CShapeDescriptor	*shape = m_Shape.Get();
		// Without a shape the sampler descriptor is still refreshed; a live shape that has no
		// radius, such as a box or a mesh, returns from the switch without a refresh.
		if (shape == nullptr)
		{
			_CreateOrUpdateSamplerDescriptor(true);
			return true;
		}
		switch (shape->ShapeType())
		{
		case ShapeType_Sphere:		static_cast<CShapeDescriptor_Sphere*>(shape)->m_Radius = m_Radius; break;
		case ShapeType_Ellipsoid:	static_cast<CShapeDescriptor_Ellipsoid*>(shape)->m_Radius = m_Radius; break;
		case ShapeType_Cylinder:	static_cast<CShapeDescriptor_Cylinder*>(shape)->m_Radius = m_Radius; break;
		case ShapeType_Capsule:		static_cast<CShapeDescriptor_Capsule*>(shape)->m_Radius = m_Radius; break;
		case ShapeType_Cone:		static_cast<CShapeDescriptor_Cone*>(shape)->m_Radius = m_Radius; break;
		default:					return true;
		}
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnInnerRadiusModified()
	{
		static const u32	kNormalizedInnerRadius = Index("NormalizedInnerRadius");
		// False refuses the edit before the ratio or the shape has been touched.
		if (m_InnerRadius > m_Radius)
			return false;
		// Writing the ratio triggers its own handler, which would write InnerRadius back as ratio
		// times Radius, with rounding. The flag makes that handler return at once. The former
		// value is restored at the end rather than cleared, so a nested call does not lift the
		// guard of an outer one.
		const bool	wasSyncing = m_SyncingInnerRadius;
		m_SyncingInnerRadius = true;
		if (!wasSyncing)
		{
			// Radius 4 with InnerRadius 1 gives 0.25; a zero Radius gives 0 instead of a division.
			const float	v = m_Radius > 0.0f ? m_InnerRadius / m_Radius : 0.0f;
			if (v != m_NormalizedInnerRadius)
				_SetField(kNormalizedInnerRadius, v);
		}
		CShapeDescriptor	*shape = m_Shape.Get();
		// A flag instead of an early return, because m_SyncingInnerRadius must be restored on the
		// way out.
		bool	rebind = true;
		if (shape != nullptr)
		{
			switch (shape->ShapeType())
			{
			case ShapeType_Sphere:		static_cast<CShapeDescriptor_Sphere*>(shape)->m_InnerRadius = m_InnerRadius; break;
			case ShapeType_Ellipsoid:	static_cast<CShapeDescriptor_Ellipsoid*>(shape)->m_InnerRadius = m_InnerRadius; break;
			case ShapeType_Cylinder:	static_cast<CShapeDescriptor_Cylinder*>(shape)->m_InnerRadius = m_InnerRadius; break;
			case ShapeType_Capsule:		static_cast<CShapeDescriptor_Capsule*>(shape)->m_InnerRadius = m_InnerRadius; break;
			default:					rebind = false; break;
			}
		}
		if (rebind)
			_CreateOrUpdateSamplerDescriptor(true);
		m_SyncingInnerRadius = wasSyncing;
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnNormalizedInnerRadiusModified()
	{
		static const u32	kInnerRadius = Index("InnerRadius");
		// True here means the new ratio came from InnerRadius itself, so there is nothing to pass
		// back. Otherwise a ratio of 0.5 with Radius 3 asks for an InnerRadius of 1.5.
		if (m_SyncingInnerRadius)
			return true;
		// A product above Radius is refused by the InnerRadius rule; the ratio keeps its value.
		_SetField(kInnerRadius, m_NormalizedInnerRadius * m_Radius);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnHeightModified()
	{
		m_Height = std::fabs(m_Height);
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape == nullptr)
		{
			_CreateOrUpdateSamplerDescriptor(true);
			return true;
		}
		switch (shape->ShapeType())
		{
		case ShapeType_Cylinder:	static_cast<CShapeDescriptor_Cylinder*>(shape)->m_Height = m_Height; break;
		case ShapeType_Capsule:		static_cast<CShapeDescriptor_Capsule*>(shape)->m_Height = m_Height; break;
		case ShapeType_Cone:		static_cast<CShapeDescriptor_Cone*>(shape)->m_Height = m_Height; break;
		default:					return true;
		}
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnHemisphereModified()
	{
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape != nullptr && shape->ShapeType() != ShapeType_Ellipsoid)
			return true;
		// A non-null shape must be an ellipsoid after the test above, so the cast holds. The
		// fractions are the ones used when the ellipsoid is built.
		if (shape != nullptr)
			static_cast<CShapeDescriptor_Ellipsoid*>(shape)->m_HeightFraction = m_Hemisphere ? 0.5f : 1.0f;
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnNonUniformScaleModified()
	{
		m_NonUniformScale = Abs(m_NonUniformScale);
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape != nullptr && shape->ShapeType() != ShapeType_Ellipsoid)
			return true;
		if (shape != nullptr)
			static_cast<CShapeDescriptor_Ellipsoid*>(shape)->m_Scale = ToGlobal(m_NonUniformScale);
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnMeshScaleModified()
	{
		// Signs are kept: a negative component mirrors the mesh.
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape == nullptr)
			return true;
		const CFloat3	scale = ToGlobal(m_MeshScale);
		if (shape->ShapeType() == ShapeType_Mesh)
			static_cast<CShapeDescriptor_Mesh*>(shape)->m_Scale = scale;
		else if (shape->ShapeType() == ShapeType_MeshCollection)
		{
			const CShapeDescriptor_MeshCollection	*collection = static_cast<const CShapeDescriptor_MeshCollection*>(shape);
			// The scale lives on each member, not on the collection, so all mesh members are
			// patched. The type is checked before the cast.
			for (u32 i = 0; i < collection->ShapeCount(); ++i)
			{
				CShapeDescriptor	*member = collection->Shape(i);
				if (member != nullptr && member->ShapeType() == ShapeType_Mesh)
					static_cast<CShapeDescriptor_Mesh*>(member)->m_Scale = scale;
			}
		}
		else
			return true;
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnDefaultStreamsModified()
	{
		CShapeDescriptor	*shape = m_Shape.Get();
		if (shape != nullptr && shape->ShapeType() == ShapeType_Mesh)
			static_cast<CShapeDescriptor_Mesh*>(shape)->SetDefaultStreams(m_DefaultUvStream, m_DefaultColorStream);
		else if (shape != nullptr && shape->ShapeType() == ShapeType_MeshCollection)
			static_cast<CShapeDescriptor_MeshCollection*>(shape)->SetDefaultStreams(m_DefaultUvStream, m_DefaultColorStream);
		_CreateOrUpdateSamplerDescriptor(true);
		return _NotifyModified();
	}

	//----------------------------------------------------------------------------

	void	CResourceDescriptor_Shape::_DeriveNormalizedInnerRadius()
	{
		// The ratio is never saved: every load derives it from the radii.
		if (m_Radius != 0.0f)
			m_NormalizedInnerRadius = m_InnerRadius / m_Radius;
	}

	bool	CResourceDescriptor_Shape::OnReloaded()
	{
		// Comes first because the Radius rule reads the ratio. It writes the member directly, so
		// no edit handler runs on a half-loaded state.
		_DeriveNormalizedInnerRadius();
		RebuildOrientation();
		// The handlers are called for their field rules, such as absolute sizes and matching
		// radii, which must be applied before _RebuildShape builds from the fields. What they
		// patch into an earlier shape is replaced there.
		_OnBoxDimensionsModified();
		_OnRadiusModified();
		_OnInnerRadiusModified();
		_OnHeightModified();
		_OnHemisphereModified();
		_OnNonUniformScaleModified();
		_RebuildShape();
		_CreateOrUpdateSamplerDescriptor(true);
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_Shape::_OnCoordinateFrameModified(ECoordinateFrame frame)
	{
		(void)frame;
		// The transforms come before the shape, which copies m_Transforms as it is built. The
		// shape is rebuilt from the authored fields instead of converting the live one, whose
		// vectors are already in the former frame.
		RebuildTransforms();
		RebuildOrientation();
		m_Shape = _AllocNewDescriptorImpl();
		_CreateOrUpdateSamplerDescriptor(true);
	}

	// Writes the scaled values through _SetField, so each field's own handler applies its rules
	// and patches the live shape.
	void	CResourceDescriptor_Shape::ApplyScale(const CFloat3 &scale)
	{
		static const u32	kBoxDimensions = Index("BoxDimensions");
		static const u32	kRadius = Index("Radius");
		static const u32	kInnerRadius = Index("InnerRadius");
		static const u32	kHeight = Index("Height");
		static const u32	kNonUniformScale = Index("NonUniformScale");
		static const u32	kMeshScale = Index("MeshScale");
		switch (m_ShapeType)
		{
		case ShapeType_Box:
			_SetField(kBoxDimensions, Mul(m_BoxDimensions, scale));
			break;
		case ShapeType_Sphere:
			// A sphere has one radius, so it takes the mean of the three factors: a scale of (1,
			// 2, 3) turns Radius 2 into about 4.
			_SetField(kRadius, m_Radius * (scale.x() + scale.y() + scale.z()) * 0.33333334f);
			break;
		case ShapeType_Ellipsoid:
			// The radii stay as they are; the whole scale goes into the per-axis factors.
			_SetField(kNonUniformScale, Mul(m_NonUniformScale, scale));
			break;
		case ShapeType_Cylinder:
		case ShapeType_Capsule:
		case ShapeType_Cone:
		{
			const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
			CFloat3		v;
			for (u32 i = 0; i < 3; ++i)
			{
				// Entries are signed, one-based axes, and a size needs no sign: -3 reads scale[2].
				// An entry of 0 wraps to a huge unsigned value, fails the range test and falls
				// back to component i.
				const s32	axis = mapping[i] < 0 ? -mapping[i] : mapping[i];
				v[i] = scale[u32(axis - 1) < 3 ? u32(axis - 1) : i];
			}
			// After the mapping y runs along the height and x and z across it. With v = (2, 5, 4)
			// the radii are scaled by 3 and the height by 5.
			const float	h = (v.x() + v.z()) * 0.5f;
			// In this order: an InnerRadius above the current Radius is refused (and kept).
			_SetField(kInnerRadius, h * m_InnerRadius);
			_SetField(kRadius, h * m_Radius);
			_SetField(kHeight, v.y() * m_Height);
			break;
		}
		case ShapeType_Mesh:
			_SetField(kMeshScale, Mul(m_MeshScale, scale));
			break;
		default:
			break;
		}
	}
}
