<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Kervia</name>
    <message>
        <source>图形缩小一半</source>
        <translation>Zoom out (half)</translation>
    </message>
    <message>
        <source>图形放大一倍</source>
        <translation>Zoom in (twice)</translation>
    </message>
    <message>
        <source>全屏预览</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>绕X轴旋转</source>
        <translation>Rotate about X</translation>
    </message>
    <message>
        <source>绕Y轴旋转</source>
        <translation>Rotate about Y</translation>
    </message>
    <message>
        <source>绕Z轴旋转</source>
        <translation>Rotate about Z</translation>
    </message>
    <message>
        <source>X-Y平面视图</source>
        <translation>X-Y plane view</translation>
    </message>
    <message>
        <source>X-Z平面视图</source>
        <translation>X-Z plane view</translation>
    </message>
    <message>
        <source>Y-Z平面视图</source>
        <translation>Y-Z plane view</translation>
    </message>
    <message>
        <source>等角视图</source>
        <translation>Isometric view</translation>
    </message>
    <message>
        <source>显示空行程</source>
        <translation>Show travel moves</translation>
    </message>
    <message>
        <source>尺寸 %1 × %2 × %3 mm</source>
        <translation>Size %1 × %2 × %3 mm</translation>
    </message>
    <message>
        <source>范围 X %1 … %2  Y %3 … %4  Z %5 … %6 mm</source>
        <translation>Extents X %1 … %2  Y %3 … %4  Z %5 … %6 mm</translation>
    </message>
    <message>
        <source>切削 %1 mm  空行程 %2 mm  移动 %3 次</source>
        <translation>Cut %1 mm  Travel %2 mm  %3 moves</translation>
    </message>
    <message>
        <source>打开文件(&amp;O)...</source>
        <translation>&amp;Open file...</translation>
    </message>
    <message>
        <source>打开文件(*.plt)</source>
        <translation>Open file (*.plt)</translation>
    </message>
    <message>
        <source>导入文件(&amp;I)...</source>
        <translation>&amp;Import file...</translation>
    </message>
    <message>
        <source>导入文件(*.nc ; *.cnc)</source>
        <translation>Import file (*.nc ; *.cnc)</translation>
    </message>
    <message>
        <source>打开作业文件</source>
        <translation>Open Job File</translation>
    </message>
    <message>
        <source>重新载入(&amp;R)</source>
        <translation>&amp;Reload</translation>
    </message>
    <message>
        <source>重新载入</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>数据转换(&amp;C)</source>
        <translation>&amp;Convert</translation>
    </message>
    <message>
        <source>数据转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>退出(&amp;E)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>图形预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>取消图形预览</source>
        <translation>Close preview</translation>
    </message>
    <message>
        <source>工具栏(&amp;T)</source>
        <translation>&amp;Toolbar</translation>
    </message>
    <message>
        <source>预览工具栏(&amp;P)</source>
        <translation>&amp;Preview toolbar</translation>
    </message>
    <message>
        <source>状态栏(&amp;S)</source>
        <translation>&amp;Status bar</translation>
    </message>
    <message>
        <source>设置系统参数</source>
        <translation>System parameters</translation>
    </message>
    <message>
        <source>打开USB端口</source>
        <translation>Open USB port</translation>
    </message>
    <message>
        <source>关闭USB端口</source>
        <translation>Close USB port</translation>
    </message>
    <message>
        <source>&amp;A关于...</source>
        <translation>&amp;About Kervia...</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>最近文件(&amp;F)</source>
        <translation>Recent &amp;files</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>图形预览操作(&amp;G)</source>
        <translation>Preview &amp;commands</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>工具栏</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>还没有文件打开</source>
        <translation>No file has been opened yet</translation>
    </message>
    <message>
        <source>失败打开: %1.</source>
        <translation>Failed to open: %1.</translation>
    </message>
    <message>
        <source>数据格式转换</source>
        <translation>Data conversion</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>不支持的文件类型: %1.</source>
        <translation>Unsupported file type: %1.</translation>
    </message>
    <message>
        <source>数据处理...</source>
        <translation>Converting...</translation>
    </message>
    <message>
        <source>转换完成：%1</source>
        <translation>Converted: %1</translation>
    </message>
    <message>
        <source>数据处理失败</source>
        <translation>Conversion failed</translation>
    </message>
    <message>
        <source>取消数据处理</source>
        <translation>Conversion cancelled</translation>
    </message>
    <message>
        <source>数据处理失败：%1</source>
        <translation>Conversion failed: %1</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 没有正在运行的机器模拟器</source>
        <translation>%1: no machine simulator is running</translation>
    </message>
    <message>
        <source>没有找到机器（查找的设备 %1）；请检查机器的电源和USB线</source>
        <translation>No machine found (looked for device %1); check the machine&apos;s power and USB cable</translation>
    </message>
    <message>
        <source>没有权限打开 %1</source>
        <translation>No permission to open %1</translation>
    </message>
    <message>
        <source>没有权限使用机器（%1）；请安装 udev 规则 70-morvane.rules，在桌面上登录，或把用户加入 plugdev 组后重新登录</source>
        <translation>No permission to use the machine (%1); install the udev rule 70-morvane.rules, log in at the desktop, or add the user to the plugdev group and log in again</translation>
    </message>
    <message>
        <source>机器（%1）正被另一个程序使用</source>
        <translation>The machine (%1) is in use by another program</translation>
    </message>
    <message>
        <source>设备（%1）没有机器的两个数据管道</source>
        <translation>The device (%1) does not have the machine&apos;s two data pipes</translation>
    </message>
    <message>
        <source>系统无法打开 %1</source>
        <translation>The system cannot open %1</translation>
    </message>
    <message>
        <source>（系统原因: %1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>等待机器就绪…</source>
        <translation>Waiting for the machine…</translation>
    </message>
    <message>
        <source>端口打开</source>
        <translation>Port open</translation>
    </message>
    <message>
        <source>端口关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>机器没有就绪：%1秒内没有收到机器的就绪信号</source>
        <translation>The machine is not ready: no ready signal from the machine within %1 seconds</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>打开USB端口失败</source>
        <translation>Opening the USB port failed</translation>
    </message>
    <message>
        <source>关闭USB端口失败</source>
        <translation>Closing the USB port failed</translation>
    </message>
    <message>
        <source>与机器的连接断开了，端口已关闭</source>
        <translation>The connection to the machine was lost; the port is closed</translation>
    </message>
    <message>
        <source>输入密码</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>输入密码:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>错误密码！</source>
        <translation>Wrong password!</translation>
    </message>
    <message>
        <source>X 轴</source>
        <translation>X axis</translation>
    </message>
    <message>
        <source>Y 轴</source>
        <translation>Y axis</translation>
    </message>
    <message>
        <source>Z 轴</source>
        <translation>Z axis</translation>
    </message>
    <message>
        <source>绘图仪分辨率</source>
        <translation>Plotter resolution</translation>
    </message>
    <message>
        <source>系统参数</source>
        <translation>System parameters</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>X 轴:</source>
        <translation>X axis:</translation>
    </message>
    <message>
        <source>Y 轴:</source>
        <translation>Y axis:</translation>
    </message>
    <message>
        <source>Z 轴:</source>
        <translation>Z axis:</translation>
    </message>
    <message>
        <source>脉冲/毫米</source>
        <translation>pulses/mm</translation>
    </message>
    <message>
        <source>绘图仪分辨率:</source>
        <translation>Plotter resolution:</translation>
    </message>
    <message>
        <source>点/英寸</source>
        <translation>dots/inch</translation>
    </message>
    <message>
        <source>设置文件：%1</source>
        <translation>Settings file: %1</translation>
    </message>
    <message>
        <source>“%1”的值“%2”不是整数。</source>
        <translation>The value “%2” of “%1” is not a whole number.</translation>
    </message>
    <message>
        <source>“%1”的值“%2”太大，最多 %3 位数字。</source>
        <translation>The value “%2” of “%1” is too large: at most %3 digits.</translation>
    </message>
    <message>
        <source>“%1”必须至少为 %2 %3（现为 %4）。</source>
        <translation>“%1” must be at least %2 %3 (it is %4).</translation>
    </message>
    <message>
        <source>系统原因: %1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>无法保存设置文件“%1”：%2</source>
        <translation>Cannot save the settings file “%1”: %2</translation>
    </message>
    <message>
        <source>读取文件 %p%</source>
        <translation>Reading file %p%</translation>
    </message>
    <message>
        <source>自动重新连接机器</source>
        <translation>Reconnect the machine automatically</translation>
    </message>
    <message>
        <source>机器断开后回来时自动重新打开USB端口</source>
        <translation>Reopen the USB port when the machine comes back after a disconnect</translation>
    </message>
    <message>
        <source>读取方式:</source>
        <translation>Reading:</translation>
    </message>
    <message>
        <source>机器格式</source>
        <translation>Machine format</translation>
    </message>
    <message>
        <source>标准格式</source>
        <translation>Standard format</translation>
    </message>
    <message>
        <source>切削深度(mm):</source>
        <translation>Cut depth (mm):</translation>
    </message>
    <message>
        <source>无法保存设置到 %1：%2</source>
        <translation>Cannot save the settings to %1: %2</translation>
    </message>
    <message>
        <source>转换完成, 但有以下警告:

</source>
        <translation>Converted, with these warnings:

</translation>
    </message>
    <message>
        <source>只读文件</source>
        <translation>read-only file</translation>
    </message>
</context>
</TS>
