# Draws what the plug-in handed the rendering server, as the test recorded it
# (res://cases.json), with the plug-in's own shader code, and prints the
# pixels the test asks for. Each case has a SubViewport of its own world: an
# orthographic camera looking down -z at the case's centre, a plain
# background, no ambient light, for lit cases one directional light, and
# where the case asks for it an opaque wall behind the particles.
# The simulation-data and atlas buffers arrive as R32F images (the web
# engine has no RenderingDevice for the plug-in's Texture2DRD). The pack
# holds the add-on's shader folder too, where the shaders' includes are.
#
# Printed lines: "QW|compiled|<name>|<uniforms>" for each shader (of each
# case, and of the list drawn alone), "QW|pixel|<case>|<probe>|r|g|b" for
# each probe, "QW|drawn|<name>|r|g|b" for the centre of each shader of the
# list, "QW|png|<case>|<base64 PNG>" for each case when the data asks for a
# dump, "QW|done".
extends Node

var _kept := []


func _ready() -> void:
	var data = JSON.parse_string(FileAccess.get_file_as_string("res://cases.json"))
	var size := int(data["size"])
	var viewports := []
	for case in data["cases"]:
		viewports.append(_case_viewport(case, size))
	var alone := _draw_alone(data["alone"])
	# A few frames: the shaders compile on their first draw.
	for i in 3:
		await RenderingServer.frame_post_draw
	for e in alone.size():
		var px: Color = alone[e].get_texture().get_image().get_pixel(4, 4)
		print("QW|drawn|%s|%.4f|%.4f|%.4f" % [data["alone"][e]["name"], px.r, px.g, px.b])
	for c in data["cases"].size():
		var case = data["cases"][c]
		var image: Image = viewports[c].get_texture().get_image()
		if data.get("dump", false):
			print("QW|png|%s|%s" % [case["name"], Marshalls.raw_to_base64(image.save_png_to_buffer())])
		var probes = case["probes"]
		for p in probes.size():
			var px: Color = image.get_pixel(int(probes[p][0]), int(probes[p][1]))
			print("QW|pixel|%s|%d|%.4f|%.4f|%.4f" % [case["name"], p, px.r, px.g, px.b])
	print("QW|done")
	# The server's objects freed before quitting: the engine aborts on leaks.
	for i in range(_kept.size() - 1, -1, -1):
		if _kept[i] is RID:
			RenderingServer.free_rid(_kept[i])
	_kept.clear()
	get_tree().quit(0)


func _b64(text) -> PackedByteArray:
	return Marshalls.base64_to_raw(text)


# A material of the plug-in's shader code and parameters; its shader's
# uniforms are counted ("QW|compiled|<name>|<count>"): a shader whose code
# does not compile has none.
func _material(desc, name: String) -> ShaderMaterial:
	var shader := Shader.new()
	shader.code = desc["code"]
	var material := ShaderMaterial.new()
	material.shader = shader
	print("QW|compiled|%s|%d" % [name, shader.get_shader_uniform_list().size()])
	for p in desc["params"]:
		material.set_shader_parameter(p["name"], _value(p))
	_kept.append(material)
	return material


# A parameter's value as the test wrote it.
func _value(p):
	if p.has("int"):
		return int(p["int"])
	if p.has("float"):
		return float(p["float"])
	if p.has("bool"):
		return bool(p["bool"])
	if p.has("vec2"):
		return Vector2(p["vec2"][0], p["vec2"][1])
	if p.has("texture"):
		var t = p["texture"]
		var image := Image.create_from_data(int(t["width"]), int(t["height"]), false, int(t["format"]), _b64(t["data"]))
		return ImageTexture.create_from_image(image)
	return null


func _aabb(a) -> AABB:
	return AABB(Vector3(a[0], a[1], a[2]), Vector3(a[3], a[4], a[5]))


func _array_mesh(desc, material: Material) -> ArrayMesh:
	var arrays := []
	arrays.resize(Mesh.ARRAY_MAX)
	var vertices := PackedVector3Array()
	var normals := PackedVector3Array()
	var uvs := PackedVector2Array()
	for i in range(0, desc["vertices"].size(), 3):
		vertices.append(Vector3(desc["vertices"][i], desc["vertices"][i + 1], desc["vertices"][i + 2]))
		normals.append(Vector3(desc["normals"][i], desc["normals"][i + 1], desc["normals"][i + 2]))
	for i in range(0, desc["uvs"].size(), 2):
		uvs.append(Vector2(desc["uvs"][i], desc["uvs"][i + 1]))
	arrays[Mesh.ARRAY_VERTEX] = vertices
	arrays[Mesh.ARRAY_NORMAL] = normals
	arrays[Mesh.ARRAY_TEX_UV] = uvs
	arrays[Mesh.ARRAY_INDEX] = PackedInt32Array(desc["indices"])
	var mesh := ArrayMesh.new()
	mesh.add_surface_from_arrays(Mesh.PRIMITIVE_TRIANGLES, arrays)
	mesh.surface_set_material(0, material)
	_kept.append(mesh)
	return mesh


func _draw(draw, scenario: RID, name: String) -> void:
	var rs := RenderingServer
	var material := _material(draw["material"], name)
	var base: RID
	if draw["kind"] == "surface":
		base = rs.mesh_create()
		rs.mesh_add_surface(base, {
			"primitive": int(draw["primitive"]),
			"format": int(draw["format"]),
			"vertex_count": int(draw["vertex_count"]),
			"index_count": int(draw["index_count"]),
			"vertex_data": _b64(draw["vertex"]),
			"attribute_data": _b64(draw["attribute"]),
			"index_data": _b64(draw["index"]),
			"aabb": _aabb(draw["aabb"]),
			"uv_scale": Vector4(),
			"material": material.get_rid(),
		})
		rs.mesh_set_custom_aabb(base, _aabb(draw["aabb"]))
	else:
		var mesh := _array_mesh(draw["mesh"], material)
		base = rs.multimesh_create()
		rs.multimesh_set_mesh(base, mesh.get_rid())
		rs.multimesh_allocate_data(base, int(draw["instances"]), RenderingServer.MULTIMESH_TRANSFORM_3D)
		rs.multimesh_set_buffer(base, _b64(draw["buffer"]).to_float32_array())
		# As the plug-in sets it: a batch keeps more instances allocated than
		# it draws, and those past its count hold what earlier frames left.
		rs.multimesh_set_visible_instances(base, int(draw["visible"]))
		rs.multimesh_set_custom_aabb(base, _aabb(draw["aabb"]))
	var instance := rs.instance_create2(base, scenario)
	rs.instance_geometry_set_cast_shadows_setting(instance, RenderingServer.SHADOW_CASTING_SETTING_OFF)
	for p in draw["instance_params"]:
		rs.instance_geometry_set_shader_parameter(instance, p["name"], _value(p))
	_kept.append(base)
	_kept.append(instance)


func _viewport(size: int, center: Vector3, extent: float, background: Color) -> SubViewport:
	var viewport := SubViewport.new()
	viewport.size = Vector2i(size, size)
	viewport.own_world_3d = true
	viewport.render_target_update_mode = SubViewport.UPDATE_ALWAYS
	add_child(viewport)
	var camera := Camera3D.new()
	camera.projection = Camera3D.PROJECTION_ORTHOGONAL
	camera.size = extent
	camera.near = 0.05
	camera.far = 100.0
	camera.position = center
	var environment := Environment.new()
	environment.background_mode = Environment.BG_COLOR
	environment.background_color = background
	environment.ambient_light_source = Environment.AMBIENT_SOURCE_COLOR
	environment.ambient_light_color = Color(0, 0, 0)
	environment.tonemap_mode = Environment.TONE_MAPPER_LINEAR
	camera.environment = environment
	viewport.add_child(camera)
	return viewport


# Turned 60 degrees about y: it lights a face towards +z at a cosine of 0.5.
func _light(viewport: SubViewport) -> void:
	var light := DirectionalLight3D.new()
	light.rotation = Vector3(0, deg_to_rad(60), 0)
	viewport.add_child(light)


# An opaque, unshaded wall facing the camera across the whole view, at
# depth wall[0] in the colour wall[1..3]: the scene that soft particles meet.
func _wall(viewport: SubViewport, wall) -> void:
	var material := StandardMaterial3D.new()
	material.shading_mode = BaseMaterial3D.SHADING_MODE_UNSHADED
	material.albedo_color = Color(wall[1], wall[2], wall[3])
	var mesh := QuadMesh.new()
	mesh.size = Vector2(100, 100)
	mesh.material = material
	var quad := MeshInstance3D.new()
	quad.mesh = mesh
	quad.position = Vector3(0, 0, wall[0])
	viewport.add_child(quad)


func _case_viewport(case, size: int) -> SubViewport:
	var c = case["center"]
	var b = case["background"]
	var viewport := _viewport(size, Vector3(c[0], c[1], c[2]), float(case["extent"]), Color(b[0], b[1], b[2]))
	if bool(case["light"]):
		_light(viewport)
	if case.has("wall"):
		_wall(viewport, case["wall"])
	for draw in case["draws"]:
		_draw(draw, viewport.find_world_3d().scenario, case["name"])
	return viewport


# Every shader of the list drawn alone on a quad filling the centre of a
# small viewport of its own, lit: the viewports, whose centres tell whether
# it drew.
func _draw_alone(list) -> Array:
	var viewports := []
	for entry in list:
		var viewport := _viewport(8, Vector3(0, 0, 5), 4.0, Color(0, 0, 0.5))
		_light(viewport)
		var material := _material({"code": entry["code"], "params": []}, entry["name"])
		var quad := MeshInstance3D.new()
		var mesh := QuadMesh.new()
		mesh.size = Vector2(2, 2)
		quad.mesh = mesh
		quad.material_override = material
		viewport.add_child(quad)
		viewports.append(viewport)
	return viewports
