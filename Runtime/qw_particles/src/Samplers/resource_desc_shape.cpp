// The Shape resource descriptor: its fields and the build of its shape.
#include "ps_samplers_shape.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include "ge_mesh.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_shape_sphere.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	CResourceDescriptor_Shape::CResourceDescriptor_Shape() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Shape::~CResourceDescriptor_Shape() {}

	HBO::CClassDefinition	*CResourceDescriptor_Shape::BuildClassDefinition(CResourceDescriptor_Shape *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Shape>("CResourceDescriptor_Shape");
		if (def == nullptr)
			return nullptr;
		const auto	changed = HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified);
		def->AddField("SampleDimensionality", p->m_SampleDimensionality, changed)
			.AddField("ShapeType", p->m_ShapeType,
					  HBO::FieldProp_EnumValue<u32>("Box", 0u) | HBO::FieldProp_EnumValue<u32>("Sphere", 1u) | HBO::FieldProp_EnumValue<u32>("Ellipsoid", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Cylinder", 3u) | HBO::FieldProp_EnumValue<u32>("Capsule", 4u) | HBO::FieldProp_EnumValue<u32>("Cone", 5u) |
					  HBO::FieldProp_EnumValue<u32>("Mesh", 6u) | HBO::FieldProp_Default<u32>(1u) | changed)
			.AddField("BoxDimensions", p->m_BoxDimensions, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | changed)
			.AddField("Radius", p->m_Radius, HBO::FieldProp_Default<float>(1.0f) | changed)
			.AddField("Height", p->m_Height, HBO::FieldProp_Default<float>(1.0f) | changed)
			.AddField("InnerRadius", p->m_InnerRadius, changed)
			.AddField("Hemisphere", p->m_Hemisphere, changed)
			.AddField("MeshResource", p->m_MeshResource, changed)
			.AddField("MeshScale", p->m_MeshScale, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | changed)
			.AddField("MeshSamplingMode", p->m_MeshSamplingMode, changed)
			.AddField("SubMeshMode", p->m_SubMeshMode, changed)
			.AddField("SubMeshIndex", p->m_SubMeshIndex, changed)
			.AddField("SubMeshLODLevel", p->m_SubMeshLODLevel, changed)
			.AddField("SubMeshWeight", p->m_SubMeshWeight, changed)
			.AddField("DefaultUvStream", p->m_DefaultUvStream, changed)
			.AddField("DefaultColorStream", p->m_DefaultColorStream, changed)
			.AddField("DensityColorStream", p->m_DensityColorStream, changed)
			.AddField("DensityChannel", p->m_DensityChannel, changed)
			.AddField("TransformTranslate", p->m_TransformTranslate, HBO::FieldProp_Default<bool>(true) | changed)
			.AddField("TransformRotate", p->m_TransformRotate, HBO::FieldProp_Default<bool>(true) | changed)
			.AddField("Position", p->m_Position, changed)
			.AddField("Orientation", p->m_Orientation, changed);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Shape)

	u32		CResourceDescriptor_Shape::FieldIndex(CStringView name)
	{
		return FindFieldIndex(name);
	}

	bool	CResourceDescriptor_Shape::SetMeshResource(TMemoryView<CMeshNew* const> submeshes)
	{
		m_MeshResourceSet = true;
		m_SubMeshes.Clear();
		if (!m_SubMeshes.Resize(submeshes.Count()))
			return false;
		for (u32 i = 0; i < submeshes.Count(); ++i)
			m_SubMeshes[i] = submeshes[i];
		return true;
	}

	void	CResourceDescriptor_Shape::ClearMeshResource()
	{
		m_MeshResourceSet = false;
		m_SubMeshes.Clear();
	}

	namespace
	{
		// v rotated by q (q v q^-1).
		CFloat3	Rotate(const CQuaternion &q, const CFloat3 &v)
		{
			const CFloat3	u(q.x(), q.y(), q.z());
			const float		s = q.w();
			const CFloat3	t(2.0f * (u.y() * v.z() - u.z() * v.y()), 2.0f * (u.z() * v.x() - u.x() * v.z()), 2.0f * (u.x() * v.y() - u.y() * v.x()));
			const CFloat3	c(u.y() * t.z() - u.z() * t.y(), u.z() * t.x() - u.x() * t.z(), u.x() * t.y() - u.y() * t.x());
			return CFloat3(v.x() + s * t.x() + c.x(), v.y() + s * t.y() + c.y(), v.z() + s * t.z() + c.z());
		}
	}

	bool	CResourceDescriptor_Shape::Build()
	{
		TRefPtr<CShapeDescriptor>	shape;
		switch (m_ShapeType)
		{
		case ShapeType_Box:
			shape = Mem::New<CShapeDescriptor_Box>(m_BoxDimensions);
			break;
		case ShapeType_Sphere:
		{
			TRefPtr<CShapeDescriptor_Sphere>	s = Mem::New<CShapeDescriptor_Sphere>();
			if (s != nullptr)
			{
				s->m_Radius = m_Radius;
				s->m_InnerRadius = m_InnerRadius;
			}
			shape = s;
			break;
		}
		case ShapeType_Ellipsoid:
			shape = Mem::New<CShapeDescriptor_Ellipsoid>(m_Radius, m_InnerRadius);
			break;
		case ShapeType_Cylinder:
		{
			TRefPtr<CShapeDescriptor_Cylinder>	s = Mem::New<CShapeDescriptor_Cylinder>();
			if (s != nullptr)
			{
				s->m_Radius = m_Radius;
				s->m_Height = m_Height;
				s->m_InnerRadius = m_InnerRadius;
			}
			shape = s;
			break;
		}
		case ShapeType_Capsule:
		{
			TRefPtr<CShapeDescriptor_Capsule>	s = Mem::New<CShapeDescriptor_Capsule>();
			if (s != nullptr)
			{
				s->m_Radius = m_Radius;
				s->m_Height = m_Height;
				s->m_InnerRadius = m_InnerRadius;
			}
			shape = s;
			break;
		}
		case ShapeType_Cone:
			shape = Mem::New<CShapeDescriptor_Cone>(m_Radius, m_Height);
			break;
		case ShapeType_Mesh:
		{
			// No shape until the mesh resource holds its submeshes.
			if (!MeshResourceLoaded())
				break;
			if (m_SubMeshMode == 0)
			{
				CMeshNew	*mesh = m_SubMeshIndex < m_SubMeshes.Count() ? m_SubMeshes[m_SubMeshIndex].Get() : nullptr;
				shape = Mem::New<CShapeDescriptor_Mesh>(mesh, m_MeshScale, m_MeshSamplingMode, m_DefaultUvStream, m_DefaultColorStream);
				break;
			}
			TRefPtr<CShapeDescriptor_MeshCollection>	collection = Mem::New<CShapeDescriptor_MeshCollection>();
			for (u32 i = 0; collection != nullptr && i < m_SubMeshes.Count(); ++i)
			{
				if (m_SubMeshes[i] == nullptr)
					continue;
				TRefPtr<CShapeDescriptor_Mesh>	member = Mem::New<CShapeDescriptor_Mesh>(m_SubMeshes[i].Get(), m_MeshScale, m_MeshSamplingMode, m_DefaultUvStream, m_DefaultColorStream);
				if (member == nullptr || !collection->AddShape(member.Get()))
					break;
			}
			if (collection != nullptr)
				collection->Finalize();
			shape = collection;
			break;
		}
		default:
			break;
		}
		if (shape != nullptr)
		{
			const float		kDegrees = 3.14159265f / 180.0f;
			const CQuaternion	q = CQuaternion::FromEulerAngles(CFloat3(m_Orientation.x() * kDegrees, m_Orientation.y() * kDegrees, m_Orientation.z() * kDegrees));
			CFloat4x4		&m = shape->m_LocalTransform;
			for (u32 r = 0; r < 3; ++r)
			{
				CFloat3	axis(0.0f);
				axis[r] = 1.0f;
				const CFloat3	a = Rotate(q, axis);
				m[r] = CFloat4(a.x(), a.y(), a.z(), 0.0f);
			}
			m[3] = CFloat4(m_Position.x(), m_Position.y(), m_Position.z(), 1.0f);
		}
		m_Shape = shape;
		m_SamplerDescriptor = shape != nullptr ? Mem::New<CParticleSamplerDescriptor_Shape_Default>(shape.Get()) : nullptr;
		return CResourceDescriptor::Build();
	}
}
